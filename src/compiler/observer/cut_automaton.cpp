// The observer template: the cut automaton of the chart. Its locations are the cuts of the chart
// reachable from the empty cut (the regions already passed), its edges the regions, each from a
// cut to the cut with that region added.

#include <algorithm>
#include <stdexcept>

#include "compiler/observer/composer.h"

namespace observer {

using namespace TIRNA;

namespace {

// Regions are compared by number alone, not by their contents.
bool containsRegion(const std::vector<lsc_region_t>& regions, const lsc_region_t& region)
{
    return std::any_of(regions.begin(), regions.end(), [&](const lsc_region_t& r) { return r.nr == region.nr; });
}

}  // namespace

// The model is prepared and the template name fixed before the template is opened. The loops,
// exits and error edges are added once the cuts have their locations, and all of them before
// procEnd closes the template. Only then can it be instantiated.
void Composer::buildObserver()
{
    prepareModel();
    makeUnique(observerTemplateName);
    beginTemplateLike(chart(), observerTemplateName);
    buildCutLocations();
    addIgnoreLoops();
    addColdExits();
    if (chart().hasPrechart) {
        addPrechartResets();
        if (chart().isInvariantChart())
            addInvariantLoops();
    }
    addErrorEdges();
    procEnd();

    // makeUnique changes the string in place when the name is taken, for example to obsTA_o, so
    // the document and the instance must both use the result.
    std::string name = "obsTA";
    makeUnique(name);
    document.observerName = name;
    // The observer is bound exactly as the chart instance is.
    observer = instantiate(name, observerTemplateName, scenario->arguments, scenario->mapping, scenario->unbound);
}

void Composer::buildCutLocations()
{
    // Zero is the index of the initial location and here also means that no other has been
    // assigned. Without a prechart lminIndex rightly stays 0, as the initial location is then lmin
    // itself.
    lminIndex = 0;
    lmaxIndex = 0;
    const std::string initial = initialLocationName();
    procState(initial.c_str(), false, false);
    procStateInit(initial.c_str());
    lsc_cut_t empty;
    // Each entry pairs a cut with the index of its location. The empty cut must be entered before
    // the exploration, which looks up its source there.
    cuts[0] = {empty, 0};
    exploreCut(empty);
    // Reaching the end of the chart starts it again at once.
    beginEdge("lmax", initial);
    endEdge();
    // Being committed lets no time pass in lmax, which is what makes the restart immediate.
    procStateCommit("lmax");
}

// Walks the cuts depth first. One cut object is shared by the whole recursion: a region is added,
// the larger cut explored, and the region removed again, so each caller gets its regions back
// unchanged. A target already known gets only a further edge and is not explored twice, which
// keeps the walk finite.
void Composer::exploreCut(lsc_cut_t& cut)
{
    if (cut.regions.size() == regions.size())
        return;
    const std::vector<lsc_region_t> enabled = enabledRegions(cut);
    const auto source = std::find_if(cuts.begin(), cuts.end(), [&](const auto& entry) { return entry.second.first.equals(cut); });
    if (source == cuts.end())
        throw std::logic_error("Source not found");
    // Index and name are fixed before the recursion adds locations to the template.
    const int32_t sourceIndex = source->second.second;
    const std::string sourceName = locationName(sourceIndex);

    for (const lsc_region_t& region : enabled) {
        cut.regions.push_back(region);
        std::string targetName;
        const auto known =
            std::find_if(cuts.begin(), cuts.end(), [&](const auto& entry) { return entry.second.first.equals(cut); });
        if (known != cuts.end()) {
            targetName = locationName(known->second.second);
        } else {
            commitSilentSource(region, sourceIndex, enabled);
            const bool maximal = cut.regions.size() == regions.size();
            // True when the cut still lies in the prechart but the next region does not. With r1
            // in the prechart and r2 after it, {r1} becomes lmin and {r1, r2} becomes lmax.
            // Looking at the first region is enough, because enabledRegions never mixes the two
            // parts. A full cut has no next region and is left out.
            const bool prechartEndsHere = !maximal && [&] {
                const std::vector<lsc_region_t> next = enabledRegions(cut);
                return !next.empty() && !next.front().isInPrechart() && cut.isInPrechart();
            }();
            // Must be read before procState, when the number of locations equals the index the new
            // one will get.
            const auto index = static_cast<int32_t>(currentTemplate->locations.size());
            targetName = newLocationName(prechartEndsHere, maximal);
            procState(targetName.c_str(), false, false);
            // The number is not put back after the recursion, so cuts are looked up by their
            // contents. The map holds a copy, which later changes to the shared cut do not touch.
            cut.id = static_cast<int32_t>(cuts.size());
            cuts[cut.id] = {cut, index};
            exploreCut(cut);
        }
        // The edge is opened only after the recursion has finished its own edges, so that
        // labelRegionEdge finds this one open.
        beginEdge(sourceName, targetName);
        labelRegionEdge(region);
        endEdge();
        cut.erase(region);
    }
}

// Finds the regions that may come next. If line A holds r1 then r3 and line B only r3, both are
// candidates at first, but r3 is dropped because it is second on A. It becomes enabled once r1 is
// in the cut.
std::vector<lsc_region_t> Composer::enabledRegions(const lsc_cut_t& cut) const
{
    std::vector<lsc_region_t> remaining;
    for (const lsc_region_t& region : regions)
        if (!cut.contains(region))
            remaining.push_back(region);

    std::vector<std::vector<lsc_region_t>> lines;
    std::vector<lsc_region_t> candidates;
    for (const instance_line_t& line : chart().instanceLines) {
        std::vector<lsc_region_t> ordered = line.getUpdatesOrdered(remaining);
        if (ordered.empty())
            continue;
        // A region that spans several lines may be first on more than one, but must be listed
        // once.
        if (!containsRegion(candidates, ordered.front()))
            candidates.push_back(ordered.front());
        lines.push_back(std::move(ordered));
    }
    // A region waits while it is not the first of every line it lies on.
    std::erase_if(candidates, [&](const lsc_region_t& candidate) {
        // Empty lists were skipped above, so stepping past the first element is valid.
        return std::any_of(lines.begin(), lines.end(), [&](const std::vector<lsc_region_t>& line) {
            return std::any_of(line.begin() + 1, line.end(), [&](const lsc_region_t& r) { return r.nr == candidate.nr; });
        });
    });
    // The prechart comes first, and regions without a message come before those with one.
    const auto inPrechart = [](const lsc_region_t& r) { return r.isInPrechart(); };
    // This filter runs before the one for silent regions. A silent region of the main chart thus
    // cannot push out a message that is still due in the prechart.
    if (std::any_of(candidates.begin(), candidates.end(), inPrechart))
        std::erase_if(candidates, [&](const lsc_region_t& r) { return !inPrechart(r); });
    const auto silent = [](const lsc_region_t& r) { return !r.hasMessage(); };
    if (std::any_of(candidates.begin(), candidates.end(), silent))
        std::erase_if(candidates, [&](const lsc_region_t& r) { return !silent(r); });
    return candidates;
}

std::string Composer::initialLocationName() const { return chart().hasPrechart ? "lpmin" : "lmin"; }

// Besides choosing the name it records the index of lmin or lmax, so it must be called once per
// new location and before that location is added. A full cut is lmax whatever the other flag says.
std::string Composer::newLocationName(bool prechartEndsHere, bool maximal)
{
    const auto index = static_cast<int32_t>(currentTemplate->locations.size());
    if (maximal) {
        lmaxIndex = index;
        return "lmax";
    }
    if (prechartEndsHere) {
        lminIndex = index;
        return "lmin";
    }
    return "id" + std::to_string(index);
}

// The inverse of the naming above. Index 0 has to be tested first, because lminIndex and lmaxIndex
// may still be 0 while cuts are being explored.
std::string Composer::locationName(int32_t index) const
{
    if (index == 0)
        return initialLocationName();
    if (index == lminIndex)
        return "lmin";
    if (index == lmaxIndex)
        return "lmax";
    if (index == errIndex)
        return "Err";
    return "id" + std::to_string(index);
}

void Composer::commitSilentSource(const lsc_region_t& region, int32_t source, const std::vector<lsc_region_t>& enabled)
{
    // A region without a message happens without the model's doing: the observer takes it at
    // once, before the model moves on.
    if (enabled.empty() || enabled.front().nr != region.nr || region.hasMessage())
        return;
    const location_t& location = currentTemplate->locations[static_cast<size_t>(source)];
    if (!location.uid.getType().is(COMMITTED))
        procStateCommit(locationName(source).c_str());
}

expression_t Composer::inObserver(const expression_t& expression) const { return relink(expression); }

expression_t Composer::messageMatch(const message_t& message)
{
    const int32_t sender = processId(message.src->uid.getName());
    const int32_t receiver = processId(message.dst->uid.getName());
    return andEquals(andEquals(intConstant(1), srcName, sender), dstName, receiver);
}

expression_t Composer::resetSenderReceiver() const
{
    return commaAssignInt(commaAssignInt(intConstant(1), srcName, 0), dstName, 0);
}

void Composer::labelRegionEdge(const lsc_region_t& region)
{
    edge_t* edge = openEdge();
    if (edge == nullptr)
        return;
    if (region.hasCondition())
        edge->guard = region.condition->label;
    if (region.hasUpdate())
        edge->assign = region.update->label;
    if (region.hasMessage()) {
        edge->guard = andJoin(edge->guard, messageMatch(*region.message));
        edge->sync = region.message->label;
        edge->assign = commaJoin(edge->assign, resetSenderReceiver());
    }
    // The chart's expressions, over the observer's own functions.
    edge->guard = inObserver(edge->guard);
    edge->assign = inObserver(edge->assign);
    edge->sync = inObserver(edge->sync);
}

void Composer::labelMessageEdge(const message_t* message, bool withTest, bool withReset)
{
    edge_t* edge = openEdge();
    if (edge == nullptr || message == nullptr || message->nr == -1)
        return;
    if (withTest) {
        edge->guard = messageMatch(*message);
        if (withReset)
            edge->assign = resetSenderReceiver();
    }
    edge->sync = inObserver(message->label);
}

}  // namespace observer
