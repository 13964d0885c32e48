// The composition's driver and the preparation of the model: process numbers, private
// templates, plain processes, and the chart's instance lines checked against the processes.

#include "compiler/observer/composer.h"

#include <algorithm>
#include <stdexcept>

#include "compiler/observer/model_copy.h"
#include "tirna/builders/expression_builder.h"
#include "tirna/typechecker/typechecker.h"

namespace observer {

using namespace TIRNA;

ComposedModel Composer::compose(TimedAutomataSystem& loaded, const std::string& chart,
                                std::vector<CompiledProcess> processes, const ConstantEvaluator& evaluate)
{
    ComposedModel composed;
    composed.document = copyModel(loaded);
    TimedAutomataSystem& copy = *composed.document;
    if (copy.hasErrors())
        throw std::logic_error("The model could not be copied: " + copy.getErrors().front().message);

    symbol_t symbol;
    if (!copy.getGlobals().frame.resolve(chart, symbol))
        throw std::runtime_error("$No_such_scenario: " + chart);
    if (symbol.getType().getKind() != LSC_INSTANCE || symbol.getData() == nullptr)
        throw std::runtime_error("$Not_a_LSC_template: " + chart);
    instance_t& scenario = *static_cast<instance_t*>(symbol.getData());
    // Without a main chart there is no location where the chart starts and none where it ends:
    // nothing the query could ask.
    const std::vector<lsc_region_t> regions = scenario.templ->getRegions();
    if (std::none_of(regions.begin(), regions.end(), [](const lsc_region_t& r) { return !r.isInPrechart(); }))
        throw std::runtime_error("Chart without main chart: " + chart);
    {
        Composer composer(copy, std::move(processes), evaluate, scenario);
        composer.run();
    }

    // The composed model is checked as a loaded model is: the compiler gets types throughout.
    TypeChecker checker(copy);
    copy.accept(checker);
    if (copy.hasErrors())
        throw std::runtime_error(copy.getErrors().front().message);

    ExpressionBuilder builder(copy);
    composed.property = builder.makeObserverLocationExpr();
    composed.observerName = copy.observerName;
    return composed;
}

Composer::Composer(TimedAutomataSystem& document, std::vector<CompiledProcess> system, ConstantEvaluator evaluate,
                   instance_t& scenario):
    Translator(document, std::move(system), std::move(evaluate), scenario)
{}

Composer::~Composer() = default;

void Composer::run()
{
    buildObserver();
    chooseChannelSuffix();
    splitSendingEdges();
    retargetObserverSyncs();
    addNextCommittedFlags();
    recordSenderReceiver();

    symbol_t symbol;
    if (!resolve(document.observerName, symbol) || symbol.getData() == nullptr)
        throw std::logic_error("Unresolved symbol");
    document.addProcess(*static_cast<instance_t*>(symbol.getData()));
    procPriority(document.observerName.c_str());
}

void Composer::prepareModel()
{
    declareGlobalInt(srcName);
    declareGlobalInt(dstName);
    checkInstanceLines();
    document.setTranslationState(true);
    expandProcessSets();

    int32_t number = 1;
    for (const instance_t& process : document.getProcesses())
        processIds[process.uid.getName()] = number++;

    regions = chart().getRegions();

    // Every process gets a template of its own, so that its edges can name its number; the
    // last process of a group that shared a template keeps it.
    for (instance_t& process : document.getProcesses()) {
        if (hasSharedTemplate(process.templ)) {
            std::string name = process.uid.getName();
            process.templ = copyTemplate(*process.templ, name);
        }
    }
}

void Composer::checkInstanceLines()
{
    for (instance_line_t& line : chart().instanceLines) {
        std::string name;
        if (line.templ != nullptr && !line.mapping.empty()) {
            // A line such as P(w) names the member of the process set P whose values are the
            // arguments, evaluated for the observed chart instance.
            name = line.templ->uid.getName() + "(";
            const frame_t& parameters = line.templ->parameters;
            for (uint32_t i = 0; i < parameters.getSize(); ++i) {
                const auto found = line.mapping.find(parameters[static_cast<int32_t>(i)]);
                if (found == line.mapping.end())
                    continue;
                name += (i > 0 ? "," : "") + valueText(instantiateExpression(found->second, *scenario));
            }
            name += ")";
            line.uid.setName(name);
        } else if (line.templ != nullptr) {
            name = line.templ->uid.getName();
        } else {
            name = line.uid.getName();
        }
        const bool compiled = std::any_of(system.begin(), system.end(),
                                          [&](const CompiledProcess& process) { return process.name == name; });
        if (!compiled)
            throw std::runtime_error("$No_such_TA_process: " + name);
    }
}

}  // namespace observer
