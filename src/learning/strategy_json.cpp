// The strategy JSON of every learned strategy: the actions, the features and the locations
// of the model, then one regressor per learned state (from the strategy's class), the places
// where an action only missed the goal and the value that marks failure, each when there is
// one.

#include "learning/abstract_learning_strategy.h"

#include "base/exceptions.h"
#include "learning/simpletree/json_document.h"

#include "model/system/edge.h"
#include "model/system/location.h"
#include "model/system/process.h"
#include "model/system/system.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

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
    std::ostringstream text;
    printDocument(text);
    // The learners' writers may change the stream's format (it stays so after them).
    out.flags(text.flags());
    out.precision(text.precision());
    if (text.fail()) {
        out << text.str();
        out.setstate(std::ios::failbit);
        return;
    }
    const std::string document = text.str();
    // What is written loads back: a text beyond what the reader of strategy files takes is
    // refused here, with the limit it passes.
    try {
        checkJson(document);
    } catch (const JsonError& refusal) {
        throw RuntimeException("the strategy would not load back: %s (the strategy takes %zu bytes)",
                               refusal.what(), document.size());
    }
    out << document;
}

void AbstractLearningStrategy::printDocument(std::ostream& out)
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
    printKnownFailures(out, actionIndices);
    // A loaded strategy reads from it where the values say that every valued action fails;
    // written only where the learned strategy's choices read it too.
    if (failureValue && std::isfinite(*failureValue) && choosesByFailureValue())
        out << ",\"failurevalue\":" << learning_json::formatNumber(*failureValue);
    out << "\n}";
}

void AbstractLearningStrategy::printKnownFailures(std::ostream& out, learning_json::ActionIndices& actionIndices) const
{
    if (failing.empty())
        return;
    struct Entry
    {
        const FeatureValues* state;
        std::uint64_t action;
        const FeatureValues* point;
    };
    std::vector<Entry> entries;
    entries.reserve(failing.size());
    for (const DecisionPlace& place : failing) {
        const auto index = actionIndices.find(place.action);
        if (index != actionIndices.end())
            entries.push_back(Entry{&place.state, index->second, &place.point});
    }
    if (entries.empty())
        return;
    const FeatureValuesOrder order;
    std::sort(entries.begin(), entries.end(), [&order](const Entry& a, const Entry& b) {
        if (order(*a.state, *b.state) || order(*b.state, *a.state))
            return order(*a.state, *b.state);
        if (a.action != b.action)
            return a.action < b.action;
        return order(*a.point, *b.point);
    });
    out << ",\"failingplaces\":{";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        const bool newState = i == 0 || !(*entries[i - 1].state == *entry.state);
        const bool newAction = newState || entries[i - 1].action != entry.action;
        if (newState) {
            out << (i == 0 ? "\n\t\t\"(" : "]\n\t\t},\n\t\t\"(");
            for (std::uint64_t k = 0; k < entry.state->count; ++k)
                out << (k == 0 ? "" : ",") << learning_json::formatNumber((*entry.state)[k]);
            out << ")\":{";
        } else if (newAction) {
            out << "],";
        }
        if (newAction)
            out << "\n\t\t\t\"" << entry.action << "\":[";
        else
            out << ',';
        out << '[';
        for (std::uint64_t k = 0; k < entry.point->count; ++k) {
            out << (k == 0 ? "" : ",");
            const double value = (*entry.point)[k];
            if (std::isfinite(value))
                out << learning_json::formatNumber(value);
            else
                out << '"' << learning_json::formatNumber(value) << '"';
        }
        out << ']';
    }
    out << "]\n\t\t}\n\t}";
}
