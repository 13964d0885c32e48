#ifndef VASKEL_GAMES_CHECKER_MOLV_PROPERTY_BUILDER_H
#define VASKEL_GAMES_CHECKER_MOLV_PROPERTY_BUILDER_H

// MolvPropertyBuilder: the query builder of the game model checker. Besides what the base
// builder types, it sorts the control queries into property types 14 to 39:
//   control: A<> g / A[ p U q ] / A[ p W q ] / A[] s          14 / 15 / 17 / 16
//   control: A[] A<> g (Büchi)                                 18, the record keeping A<> g
//   control: A[] (s && A<> g) (Büchi with an invariant)       19, the record keeping the
//                                                               Büchi formula (s, g)
//   E<> control: A<> / until / A[] / weak until                20 / 21 / 22 / 23
//   control_t*(a, b): / control_t*(b): / control_t*: with A<> or until
//                                                              24, 25 / 26, 27 / 28, 29
//   { obs } control: A<> / until / A[] / weak until            30 / 31 / 32 / 33
//   control[bound]: until / A<>                                34 / 35
//   minE / maxE (and their Pr forms)                           36 / 37
//   loadStrategy / saveStrategy                                38 / 39
// Unsupported formulas are refused with "$Invalid_control_synthesis_property_type" (or, for
// the time-optimal forms, "$Invalid_type_of_time_optimal_control_synthesis_property"), and a
// model with a strict invariant refuses every control query except control[bound] with
// "$MOLV_properties_cannot_be_checked_for_systems_with_strict_invariants"; a query under
// partial observation also refuses a controllable guard with a strict lower bound on a clock.
// Refusals come after the type was written into the record.
//
// It also records the strategy names of the queries: a declaration ("strategy S = ...") names
// the record of the query just built (a later declaration of the name takes it, with the
// warning "$Duplicate_definition_of S"); "under S" and "imitate S" refer to the record that
// declared S, and are attached to the next query's record ("$strategy_not_declared: S" when no
// query declared S). The names are resolved to strategies when the query runs. A declaration
// whose query is refused (by its own errors, or later through withdrawDeclarations) leaves
// its name undeclared: the name never keeps a strategy of an earlier declaration.
//
// One builder per model, made by the game checker (std::make_shared, like its base); the map
// of declared names grows over every query it parses. The references point into the base's
// list of records.

#include "verifier/property_builder.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace molv {

class MolvPropertyBuilder : public PropertyBuilder
{
public:
    MolvPropertyBuilder(TIRNA::TimedAutomataSystem& document, std::shared_ptr<System> system);
    ~MolvPropertyBuilder() override;

    void property() override;
    void exprOptimize(TIRNA::kind_t kind, int32_t priceForm, int32_t boundForm, TIRNA::kind_t pathKind) override;
    void strategyDeclarationBegins(const char* name) override;
    void strategyDeclaration(const char* name) override;
    void subjection(const char* name) override;
    void imitation(const char* name) override;
    void exprSaveStrategy() override;
    void exprLoadStrategy() override;
    std::vector<std::string> withdrawDeclarations() override;

    // The record that declared the name, or null.
    const Property* declaredStrategy(const std::string& name) const;

protected:
    void typeProperty(const TIRNA::expression_t& expression) override;
    // Also forgets the "under" and "imitate" names of a query that never completed.
    void discardUnfinishedQuery() override;

private:
    // The property type of a control query's kind, and the formula its record keeps; false
    // for kinds the base types.
    bool classify(const TIRNA::expression_t& expression, Property& record);
    void refuseModel(TIRNA::kind_t kind) const;

    std::map<std::string, Property*> declared;
    std::vector<const Property*> pendingSubjections;
    const Property* pendingImitation = nullptr;
    // The names the current parse declared.
    std::vector<std::string> declaredByThisParse;
    // The record of the query being built, once typed; null before.
    Property* current = nullptr;
};

}  // namespace molv

#endif
