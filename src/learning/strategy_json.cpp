// The strategy JSON of every learned strategy: the actions, the features and the locations
// of the model, then one regressor per learned state (from the strategy's class).

#include "learning/abstract_learning_strategy.h"

#include "model/system/edge.h"
#include "model/system/location.h"
#include "model/system/process.h"
#include "model/system/system.h"

#include <sstream>

namespace {

void writeNames(std::ostream& out, const NameList& names)
{
    bool first = true;
    for (const std::string& name : names) {
        out << (first ? "\n\t\t" : ",\n\t\t");
        first = false;
        learning_json::writeString(out, name);
    }
}

std::string edgeText(const Edge& edge)
{
    std::ostringstream text;
    edge.print(text, 0);
    return text.str();
}

}  // namespace

void AbstractLearningStrategy::print(std::ostream& out)
{
    out << "{\"version\":1.0,\"type\":\"state->regressor\",\"representation\":\"map\",\"actions\":{";
    learning_json::ActionIndices actionIndices;
    for (const Edge* action : strategyActions(*system)) {
        const std::uint64_t index = actionIndices.size();
        actionIndices.emplace(actionKey(action), index);
        out << "\n\t\t\"" << index << "\":";
        learning_json::writeString(out, edgeText(*action));
        out << ',';
    }
    const std::uint64_t waitIndex = actionIndices.size();
    actionIndices.emplace(actionKey(nullptr), waitIndex);
    out << "\n\t\t\"" << waitIndex << "\":\"WAIT\"";
    out << "\n\t},\"statevars\":[";
    writeNames(out, stateVarNames);
    out << "\n\t],\"pointvars\":[";
    writeNames(out, pointVarNames);
    out << "\n\t],\"locationnames\":{";
    bool firstProcess = true;
    for (const auto& process : system->processes) {
        out << (firstProcess ? "\n\t\t" : ",\n\t\t");
        firstProcess = false;
        learning_json::writeString(out, process->name + ".location");
        out << ":{";
        bool firstLocation = true;
        for (std::size_t k = 0; k < process->locations.size(); ++k) {
            if (process->locations[k] == nullptr)
                continue;
            out << (firstLocation ? "\n\t\t\t\"" : ",\n\t\t\t\"") << k << "\":";
            firstLocation = false;
            learning_json::writeString(out, process->locations[k]->getName());
        }
        out << "\n\t\t}";
    }
    out << "\n\t},\"regressors\":{";
    printRegressors(out, actionIndices);
    out << "\n\t}";
    out << "\n}";
}
