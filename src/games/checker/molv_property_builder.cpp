/*
 * Turns each parsed query into a typed record and keeps track of which record declared which
 * strategy name. property() resets the per-query state, and typeProperty then attaches the pending
 * references to the newest record, lets classify choose a type and a formula for control kinds,
 * and applies the refusals; other kinds go to the base. Names travel separately: subjection and
 * imitation look them up in the declared map and leave pointers for the next typing, while
 * strategyDeclaration points a name at the current record. Those pointers refer to records owned
 * by the base's list.
 */
#include "games/checker/molv_property_builder.h"

#include "tirna/document/system.h"
#include "tirna/document/typeexception.h"

#include <boost/format.hpp>

#include <utility>

using namespace TIRNA;

namespace molv {

namespace {

constexpr const char* invalidControl = "$Invalid_control_synthesis_property_type";
constexpr const char* invalidTimeOptimal = "$Invalid_type_of_time_optimal_control_synthesis_property";
constexpr const char* strictInvariants = "$MOLV_properties_cannot_be_checked_for_systems_with_strict_invariants";
constexpr const char* strictLowerBounds =
    "$(PO)MOLV_properties_cannot_be_checked_for_systems_with_strict_lower_bounds_in_guards";

// The type of the objective among the four path forms (A<>, until, A[], weak until), in
// that order; -1 for any other kind.
int objectiveType(kind_t kind, int reachability, int until, int safety, int weakUntil)
{
    switch (kind) {
    case AF: return reachability;
    case A_UNTIL: return until;
    case AG: return safety;
    case A_WEAKUNTIL: return weakUntil;
    default: return -1;
    }
}

// The time-optimal forms take A<> or until only.
int timeOptimalType(kind_t kind, int reachability, int until)
{
    // Passing -1 for the safety and weak-until slots makes those forms come out the same as an
    // unknown kind, so classify rejects both through one test.
    return objectiveType(kind, reachability, until, -1, -1);
}

// Relies on the control kinds lying in one unbroken run of the enumeration, from CONTROL to
// LOAD_STRAT; a kind inserted in that run is sent to classify instead of the base.
bool isControlKind(kind_t kind) { return kind >= CONTROL && kind <= LOAD_STRAT; }

}  // namespace

MolvPropertyBuilder::MolvPropertyBuilder(TimedAutomataSystem& document, std::shared_ptr<System> system)
    : PropertyBuilder(document, std::move(system))
{}

MolvPropertyBuilder::~MolvPropertyBuilder() = default;

void MolvPropertyBuilder::property()
{
    // strategyDeclaration reads null as "this query has no record", so the record of the previous
    // query must be forgotten before the base starts.
    current = nullptr;
    // "under" and "imitate" belong to the query being completed, whether or not it is typed.
    struct PendingCleared
    {
        MolvPropertyBuilder& builder;
        ~PendingCleared()
        {
            // Runs on return and on an exception alike, so a query that fails before it is typed
            // cannot pass its references on to the next one.
            builder.pendingSubjections.clear();
            builder.pendingImitation = nullptr;
        }
    } cleared{*this};
    PropertyBuilder::property();
}

void MolvPropertyBuilder::discardUnfinishedQuery()
{
    PropertyBuilder::discardUnfinishedQuery();
    pendingSubjections.clear();
    pendingImitation = nullptr;
    current = nullptr;
    // Only the list of names is emptied; entries already in the declared map stay there.
    declaredByThisParse.clear();
}

void MolvPropertyBuilder::typeProperty(const expression_t& expression)
{
    // The record must already be in the list when this is called; it is filled in place, never
    // created here.
    Property& record = properties.back();
    current = &record;
    // Attached before the kind is examined, so that plain queries such as "E<> P.Goal under S"
    // carry their references too.
    record.subjections = pendingSubjections;
    record.imitation = pendingImitation;
    pendingSubjections.clear();
    pendingImitation = nullptr;

    const kind_t kind = expression.getKind();
    if (!isControlKind(kind)) {
        PropertyBuilder::typeProperty(expression);
        return;
    }
    if (!classify(expression, record))
        throw TypeException(kind == CONTROL_T2 || kind == CONTROL_T1 || kind == CONTROL_T0 ? invalidTimeOptimal
                                                                                             : invalidControl);
    refuseModel(kind);
    refuseUnsupportedForms(expression);
}

// Works on local copies and writes the record only once a type is found, so a rejected formula
// leaves type, formula and strategyKind as they were.
bool MolvPropertyBuilder::classify(const expression_t& e, Property& record)
{
    int type = -1;
    expression_t kept = e;
    int strategyKind = record.strategyKind;
    switch (e.getKind()) {
    case CONTROL: {
        kept = e[0];
        strategyKind = 1;
        const kind_t formula = kept.getKind();
        if (formula == AG && kept[0].getKind() == AF) {
            kept = kept[0];
            type = 18;
        } else if (formula == AG && kept[0].getKind() == AND && kept[0][1].getKind() == AF) {
            // For A[] (s && A<> g), conjunction[0] is s and conjunction[1][0] is g without its
            // A<>. The order matters: with A<> g on the left the test above fails and the query
            // becomes plain safety, type 16.
            const expression_t& conjunction = kept[0];
            kept = expression_t::createBinary(A_BUCHI, conjunction[0], conjunction[1][0], conjunction.getPosition(),
                                              conjunction.getType());
            type = 19;
        } else {
            type = objectiveType(formula, 14, 15, 16, 17);
        }
        break;
    }
    case PO_CONTROL:
        // The whole expression is kept, because the observations sit beside the path formula in
        // e[1]; strategyKind stays at the record's own value.
        type = objectiveType(e[1].getKind(), 30, 31, 32, 33);
        break;
    case EF_CONTROL:
        kept = e[0];
        strategyKind = 1;
        type = objectiveType(kept.getKind(), 20, 21, 22, 23);
        break;
    case CONTROL_T2:
        strategyKind = 1;
        type = timeOptimalType(e[2].getKind(), 24, 25);
        break;
    case CONTROL_T1:
        strategyKind = 1;
        type = timeOptimalType(e[1].getKind(), 26, 27);
        break;
    case CONTROL_T0:
        kept = e[0];
        strategyKind = 1;
        type = timeOptimalType(kept.getKind(), 28, 29);
        break;
    case BOUNDED_CONTROL:
        strategyKind = 2;
        // The numbers run the other way round here: A<> gives 35 and until gives 34.
        type = timeOptimalType(e[2].getKind(), 35, 34);
        break;
    case MINIMIZE:
        strategyKind = 2;
        type = 36;
        break;
    case MAXIMIZE:
        strategyKind = 2;
        type = 37;
        break;
    case SAVE_STRAT:
        type = 39;
        break;
    case LOAD_STRAT:
        strategyKind = 2;
        type = 38;
        break;
    default:
        return false;
    }
    if (type < 0)
        return false;
    record.type = static_cast<PropertyType>(type);
    record.formula = kept;
    record.strategyKind = strategyKind;
    return true;
}

void MolvPropertyBuilder::refuseModel(kind_t kind) const
{
    if (kind == PO_CONTROL && document.hasStrictLowerBoundOnControllableEdges())
        throw TypeException(strictLowerBounds);
    // Applies to each control kind but the bounded one, so minE, maxE, saveStrategy and
    // loadStrategy are refused on such a model as well.
    if (kind != BOUNDED_CONTROL && document.hasStrictInvariants())
        throw TypeException(strictInvariants);
}

void MolvPropertyBuilder::exprOptimize(kind_t, int32_t, int32_t, kind_t)
{
    // Optimisation queries are answered by the statistical engine; nothing to build here.
}

void MolvPropertyBuilder::strategyDeclarationBegins(const char* name)
{
    // Filed now, so that a query whose syntax error ends it before the declaration is complete
    // withdraws the name too.
    declaredByThisParse.emplace_back(name);
}

void MolvPropertyBuilder::strategyDeclaration(const char* name)
{
    // A query whose own errors left no record declares nothing, and the name it meant to
    // declare names nothing either.
    if (current == nullptr) {
        declared.erase(name);
        return;
    }
    // Erasing by key returns 1 when the name was taken, which both detects the duplicate and
    // clears the entry before the new record is stored.
    if (declared.erase(name) != 0)
        handleWarning(duplicateDefinitionError(name));
    declared[name] = current;
    current->strategyName = name;
}

void MolvPropertyBuilder::subjection(const char* name)
{
    const Property* found = declaredStrategy(name);
    if (found == nullptr) {
        handleError(TypeException((boost::format("$strategy_not_declared: %1%") % name).str()));
        return;
    }
    // The name is resolved now, so declaring it again later does not change what this query refers
    // to. Names are kept in the order read, without removing repeats.
    pendingSubjections.push_back(found);
}

void MolvPropertyBuilder::imitation(const char* name)
{
    const Property* found = declaredStrategy(name);
    if (found == nullptr) {
        handleError(TypeException((boost::format("$strategy_not_declared: %1%") % name).str()));
        return;
    }
    // There is one slot, so a second call before the query is typed replaces the first.
    pendingImitation = found;
}

void MolvPropertyBuilder::exprSaveStrategy()
{
    ExpressionBuilder::exprSaveStrategy();
}

void MolvPropertyBuilder::exprLoadStrategy()
{
    ExpressionBuilder::exprLoadStrategy();
}

std::vector<std::string> MolvPropertyBuilder::withdrawDeclarations()
{
    for (const std::string& name : declaredByThisParse)
        declared.erase(name);
    // Hands the names over and leaves the list empty, so a second call returns nothing. An earlier
    // declaration of the same name is not brought back.
    return std::exchange(declaredByThisParse, {});
}

const Property* MolvPropertyBuilder::declaredStrategy(const std::string& name) const
{
    const auto entry = declared.find(name);
    if (entry == declared.end())
        return nullptr;
    // A declaration whose record left the list (the list was emptied since) names nothing.
    for (const Property& record : properties)
        if (&record == entry->second)
            return entry->second;
    return nullptr;
}

}  // namespace molv
