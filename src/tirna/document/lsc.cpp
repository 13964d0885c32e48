// Chart elements of live sequence charts: their adders and lookups, regions and cuts.

#include <algorithm>
#include <cctype>

#include "tirna/document/system.h"

namespace TIRNA {

namespace {

// Gives the number after the last element's, or 0 for an empty list. Adders must call it before
// emplace_back; afterwards back() would be the new element, whose own number is not set yet.
template <typename Element>
int32_t nextNumber(const std::deque<Element>& elements)
{
    return elements.empty() ? 0 : elements.back().nr + 1;
}

// The cast is unchecked: the symbol's user data must be the address of an instance_line_t.
instance_line_t* lineOf(symbol_t symbol) { return static_cast<instance_line_t*>(symbol.getData()); }

// Lines are matched by number rather than by address.
bool anchoredAt(const std::vector<instance_line_t*>& anchors, int32_t lineNr)
{
    return std::any_of(anchors.begin(), anchors.end(), [lineNr](const instance_line_t* a) { return a->nr == lineNr; });
}

// Points the reference at the element itself, not at a copy, and leaves it as it was when no
// element has the number.
template <typename Element>
void setReference(Element*& reference, std::deque<Element>& elements, int32_t nr)
{
    for (Element& element : elements) {
        if (element.nr == nr) {
            reference = &element;
            return;
        }
    }
}

// Removes the first occurrence of `nr` from the pending numbers, if still there.
void settle(std::vector<int32_t>& pending, int32_t nr)
{
    auto found = std::find(pending.begin(), pending.end(), nr);
    // Two messages at one location can match the same condition or update, so its number may
    // already be gone, and erasing end() would be undefined.
    if (found != pending.end())
        pending.erase(found);
}

}  // namespace

// The size is read after appending, so the first line gets 0 and the third gets 2.
instance_line_t& template_t::addInstanceLine()
{
    instance_line_t& line = instanceLines.emplace_back();
    line.nr = static_cast<int32_t>(instanceLines.size()) - 1;
    return line;
}

// Both symbols must already carry their line records. The label is left for the caller to set
// through the returned reference, which stays valid while further messages are appended, since a
// deque does not move its elements when it grows at the end.
message_t& template_t::addMessage(symbol_t source, symbol_t target, int32_t location, bool inPrechart)
{
    const int32_t nr = nextNumber(messages);
    message_t& message = messages.emplace_back();
    message.nr = nr;
    message.location = location;
    message.src = lineOf(source);
    message.dst = lineOf(target);
    message.isInPrechart = inPrechart;
    return message;
}

update_t& template_t::addUpdate(symbol_t anchor, int32_t location, bool inPrechart)
{
    const int32_t nr = nextNumber(updates);
    update_t& update = updates.emplace_back();
    update.nr = nr;
    update.location = location;
    update.anchor = lineOf(anchor);
    update.isInPrechart = inPrechart;
    return update;
}

condition_t& template_t::addCondition(const std::vector<symbol_t>& anchors, int32_t location, bool inPrechart,
                                      bool isHot)
{
    const int32_t nr = nextNumber(conditions);
    condition_t& condition = conditions.emplace_back();
    condition.nr = nr;
    condition.location = location;
    for (const symbol_t& anchor : anchors)
        condition.anchors.push_back(lineOf(anchor));
    condition.isInPrechart = inPrechart;
    condition.isHot = isHot;
    return condition;
}

// The first match in the order of adding wins. When there is none, `out` is left untouched, so
// callers initialise it themselves.
bool template_t::getCondition(const instance_line_t* line, int32_t location, condition_t*& out)
{
    for (condition_t& condition : conditions) {
        if (condition.location == location && anchoredAt(condition.anchors, line->nr)) {
            out = &condition;
            return true;
        }
    }
    return false;
}

bool template_t::getUpdate(const instance_line_t* line, int32_t location, update_t*& out)
{
    for (update_t& update : updates) {
        if (update.location == location && update.anchor->nr == line->nr) {
            out = &update;
            return true;
        }
    }
    return false;
}

// The order of `lines` decides: all updates are tried for the first line before the second line is
// looked at.
bool template_t::getUpdate(const std::vector<instance_line_t*>& lines, int32_t location, update_t*& out)
{
    for (const instance_line_t* line : lines)
        if (getUpdate(line, location, out))
            return true;
    return false;
}

// Groups elements that share a location and a line into regions, in three passes. Each message
// opens a region and takes along a condition and an update found at its ends; each condition left
// over opens one and may take an update; each update still left stands alone. Regions point into
// the template's own lists, so they are usable only while those elements exist.
std::vector<lsc_region_t> template_t::getRegions()
{
    std::vector<int32_t> pendingMessages, pendingConditions, pendingUpdates;
    for (const message_t& m : messages)
        pendingMessages.push_back(m.nr);
    for (const condition_t& c : conditions)
        pendingConditions.push_back(c.nr);
    for (const update_t& u : updates)
        pendingUpdates.push_back(u.nr);

    std::vector<lsc_region_t> regions;
    // The number is the region's index in the result, taken before the push: the first region gets
    // 0. Cuts compare regions by this number.
    auto append = [&regions](lsc_region_t& region) {
        region.nr = static_cast<int32_t>(regions.size());
        regions.push_back(region);
    };

    for (int32_t nr : pendingMessages) {
        lsc_region_t region;
        region.setMessage(messages, nr);
        const message_t& message = *region.message;
        condition_t* condition = nullptr;
        // The receiving line is asked first, so with a condition on each end at the same location
        // the receiver's joins the message and the sender's gets a region of its own in the next
        // pass.
        if (getCondition(message.dst, message.location, condition) ||
            getCondition(message.src, message.location, condition)) {
            region.condition = condition;
            settle(pendingConditions, condition->nr);
        }
        update_t* update = nullptr;
        if (getUpdate(message.dst, message.location, update) || getUpdate(message.src, message.location, update)) {
            region.update = update;
            settle(pendingUpdates, update->nr);
        }
        append(region);
    }
    // Only conditions that no message region took are still pending here, which is why this pass
    // must follow the one over messages.
    for (int32_t nr : std::vector<int32_t>(pendingConditions)) {
        lsc_region_t region;
        region.setCondition(conditions, nr);
        update_t* update = nullptr;
        if (getUpdate(region.condition->anchors, region.condition->location, update)) {
            region.update = update;
            settle(pendingUpdates, update->nr);
        }
        append(region);
    }
    // What remains are updates that neither a message nor a condition region took.
    for (int32_t nr : std::vector<int32_t>(pendingUpdates)) {
        lsc_region_t region;
        region.setUpdate(updates, nr);
        append(region);
    }
    return regions;
}

bool template_t::isInvariantChart() const
{
    if (isTA)
        return false;
    static const std::string invariant = "invariant";
    // The sizes must be compared first: this form of std::equal reads as many characters from the
    // second text as the first one has.
    return mode.size() == invariant.size() &&
           std::equal(mode.begin(), mode.end(), invariant.begin(), [](char a, char b) {
               // The cast is needed because std::tolower is undefined for negative values, which a
               // plain char can hold. Only `a` is lowered, as the constant is lower case already.
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

// Copies the regions that involve this line and sorts them by location. One element decides for a
// region, the first present of message, update and condition; a message counts for both its sender
// and its receiver.
std::vector<lsc_region_t> instance_line_t::getUpdatesOrdered(const std::vector<lsc_region_t>& regions) const
{
    std::vector<lsc_region_t> kept;
    for (const lsc_region_t& region : regions) {
        bool involved = false;
        if (region.hasMessage())
            involved = region.message->src->nr == nr || region.message->dst->nr == nr;
        else if (region.hasUpdate())
            involved = region.update->anchor->nr == nr;
        else if (region.hasCondition())
            involved = anchoredAt(region.condition->anchors, nr);
        if (involved)
            kept.push_back(region);
    }
    // A stable sort keeps regions at the same location in the order in which they were passed in.
    std::stable_sort(kept.begin(), kept.end(), [](const lsc_region_t& a, const lsc_region_t& b) {
        return a.getLocation() < b.getLocation();
    });
    return kept;
}

// ---- regions -------------------------------------------------------------------------------

void lsc_region_t::setMessage(std::deque<message_t>& messages, int32_t nr) { setReference(message, messages, nr); }

void lsc_region_t::setCondition(std::deque<condition_t>& conditions, int32_t nr)
{
    setReference(condition, conditions, nr);
}

void lsc_region_t::setUpdate(std::deque<update_t>& updates, int32_t nr) { setReference(update, updates, nr); }

// In a region built by getRegions the parts were matched on equal locations, so whichever is asked
// first gives the same answer. A region without elements answers -1 and would sort before
// locations from 0 up.
int32_t lsc_region_t::getLocation() const
{
    if (hasMessage())
        return message->location;
    if (hasCondition())
        return condition->location;
    if (hasUpdate())
        return update->location;
    return -1;
}

// The message's flag stands for the whole region, then the condition's, then the update's; flags
// that differ within a region are not reconciled.
bool lsc_region_t::isInPrechart() const
{
    if (hasMessage())
        return message->isInPrechart;
    if (hasCondition())
        return condition->isInPrechart;
    if (hasUpdate())
        return update->isInPrechart;
    return false;
}

std::string lsc_region_t::toString() const
{
    std::string out = "s(";
    if (hasMessage())
        out += "m:" + message->label.toString() + " ";
    if (hasCondition())
        out += "c:" + std::string(condition->isHot ? " HOT " : "") + condition->label.toString() + " ";
    if (hasUpdate())
        out += "u:" + update->label.toString() + " ";
    // Every part ends in a space, so the last one is dropped before closing: "s(m:a c:b " becomes
    // "s(m:a c:b)".
    out.pop_back();
    return out + ")";
}

// ---- cuts ----------------------------------------------------------------------------------

bool lsc_cut_t::contains(const lsc_region_t& region) const
{
    // Numbers identify regions only within one result of getRegions, as each call counts from 0
    // again.
    return std::any_of(regions.begin(), regions.end(), [&](const lsc_region_t& r) { return r.nr == region.nr; });
}

// Removes at most one region, the first with this number; a region that is not in the cut changes
// nothing.
void lsc_cut_t::erase(const lsc_region_t& region)
{
    auto found =
        std::find_if(regions.begin(), regions.end(), [&](const lsc_region_t& r) { return r.nr == region.nr; });
    if (found != regions.end())
        regions.erase(found);
}

// Compares the region numbers regardless of order but with repeats counted: {1, 2, 2} equals {2,
// 1, 2} but not {1, 1, 2}. Sorting is done on copies of the numbers, so neither cut is reordered.
bool lsc_cut_t::equals(const lsc_cut_t& other) const
{
    if (regions.size() != other.regions.size())
        return false;
    std::vector<int32_t> mine, theirs;
    for (const lsc_region_t& r : regions)
        mine.push_back(r.nr);
    for (const lsc_region_t& r : other.regions)
        theirs.push_back(r.nr);
    std::sort(mine.begin(), mine.end());
    std::sort(theirs.begin(), theirs.end());
    return mine == theirs;
}

// An empty cut counts as lying in the prechart, since no region speaks against it.
bool lsc_cut_t::isInPrechart() const
{
    return std::all_of(regions.begin(), regions.end(), [](const lsc_region_t& r) { return r.isInPrechart(); });
}

bool lsc_cut_t::isInPrechartWith(const lsc_region_t& region) const { return isInPrechart() && region.isInPrechart(); }

}  // namespace TIRNA
