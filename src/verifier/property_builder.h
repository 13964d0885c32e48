#ifndef VASKEL_VERIFIER_PROPERTY_BUILDER_H
#define VASKEL_VERIFIER_PROPERTY_BUILDER_H

// PropertyBuilder: turns query text into Property records (verifier/property.h).
//
// A builder of the model parser over a loaded document: the query grammar parses the text
// and calls it back for every expression, and at the end of each query calls `property`,
// which type-checks the query against the model, refuses the forms the model cannot
// support, appends the record (with its line and number) and classifies it into a
// PropertyType (`typeProperty`). An EXPECT annotation attaches an expectation to the newest
// record.
//
// Refusals are TIRNA::TypeException: the grammar reports them through the builder's error
// callback, so they end up as errors of the document at the current position, and parsing
// goes on. Every parse appends to the same list, so record numbers keep counting, and the
// references between records (a game query's subjections and imitation) stay valid until
// the list is emptied by `clearProperties` or `parseFile`.
//
// One builder serves the queries of one model: the document and the compiled system (empty
// while the model is not compiled) must outlive it. Always made by std::make_shared (the
// game engine's builder derives from it and shares itself). Not re-entrant, like the parser.

#include "tirna/builders/statement_builder.h"
#include "tirna/typechecker/typechecker.h"
#include "verifier/property.h"

#include <cstdint>
#include <cstdio>
#include <list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class System;

class PropertyBuilder : public TIRNA::StatementBuilder, public std::enable_shared_from_this<PropertyBuilder>
{
public:
    PropertyBuilder(TIRNA::TimedAutomataSystem& document, std::shared_ptr<System> system);
    ~PropertyBuilder() override;

    // Parses query text (one query per line) with an empty path.
    void parse(const char* text) override;
    // The same with the given path, the text's first line numbered `firstLine`; when the list
    // grew, the pairs become the options of the newest record.
    void parseWithOptions(const std::string& text, const std::string& path,
                          const std::vector<std::pair<std::string, std::string>>& options,
                          std::uint32_t firstLine = 1);
    // Empties the list, then parses the open file; 0, or -1 when the parser gave up.
    int32_t parseFile(std::FILE* file);

    // The records, oldest first.
    const std::list<Property>& getProperties() const noexcept { return properties; }
    std::list<Property>& getProperties() noexcept { return properties; }
    void clearProperties() noexcept { properties.clear(); }

    // Type-checks a copy of the query; the findings go to the document's errors.
    void typeCheck(const TIRNA::expression_t& expression);
    // Whether the query is answered by statistical model checking (the probability,
    // expectation, simulation, MITL and optimisation forms).
    static bool isSmcQuery(const TIRNA::expression_t& expression);
    // The same for the expression on top of the builder's stack (false when it is empty).
    bool isSmcQuery() const;

    // Grammar callbacks.
    void handleExpectComment(const char* text) override;
    void property() override;
    // Checks that a scenario names an LSC instance; throws std::runtime_error
    // "$No_such_scenario: <name>" or "$Not_a_LSC_template: <name>" otherwise (not caught by
    // the grammar).
    void scenario(const char* name) override;
    // Queries have no statements: the grammar's if-callbacks do nothing here.
    void ifBegin() override {}
    void ifCondition() override {}
    void ifThen() override {}
    bool isPropertyBuilder() override { return true; }
    // Strategies (declarations, "under", imitation, saveStrategy and loadStrategy) belong
    // to the game and learning engines: refused here with TIRNA::TypeException "Strategies
    // are not supported yet", so such a query fails as a query error. The game engine's
    // builder overrides them.
    void strategyDeclaration(const char* name) override;
    void subjection(const char* strategy) override;
    void imitation(const char* strategy) override;
    void exprSaveStrategy() override;
    void exprLoadStrategy() override;
    // Called when the query of the last parse is refused: the strategy names it declared
    // name nothing any more, so that a later "under" of one is refused as for a name never
    // declared. Answers the names, for the caller to drop what it filed under them. This
    // builder declares none.
    virtual std::vector<std::string> withdrawDeclarations() { return {}; }

    // Queries declare nothing: refused with TIRNA::NotSupportedException.
    TIRNA::variable_t* addVariable(TIRNA::type_t type, const std::string& name,
                                   TIRNA::expression_t initialiser) override;
    bool addFunction(TIRNA::type_t type, const std::string& name) override;

protected:
    // Sets the newest record's type from the kind of its formula and refuses the forms the
    // model does not support; control and learning queries are refused as not supported
    // yet. The game engine's builder classifies its own kinds first.
    virtual void typeProperty(const TIRNA::expression_t& expression);
    // The refusals of typeProperty that depend on the query's kind and the model, not on the
    // type: statistical forms need broadcast channels and no priorities, CSP synchronisation
    // excludes priorities, and symbolic forms (control included) exclude doubles and hybrid
    // clocks.
    void refuseUnsupportedForms(const TIRNA::expression_t& expression);

    // Drops what an earlier parse left half-built (a query whose errors or a failure
    // stopped it half-way), so that it never reaches the next query's record. Every parse
    // starts with it; the records and what they declared stay.
    virtual void discardUnfinishedQuery();

    TIRNA::TypeChecker checker;
    std::shared_ptr<System> system;
    std::list<Property> properties;
};

#endif
