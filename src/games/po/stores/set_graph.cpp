/*
 * Builds, files and frees the nodes of a solve's set graph. Each node is filed in a hash table by
 * observation word, whose chain order fixes the order in which matching sets are offered, and in a
 * per-word index by content signature. A new node goes through link, which needs its state lists
 * filled first because keys and signature are read from them. Signatures ignore the order of
 * groups and members, so lookups can narrow the candidates without relating zones. Nodes also
 * point at one another through edges and covers, which removeSet takes apart before freeNode gives
 * the state references back.
 */
#include "games/po/stores/set_graph.h"

#include "games/po/stores/state_storage.h"
#include "games/properties.h"
#include "storage/hashing.h"

#include <algorithm>
#include <cassert>

namespace molv {

namespace {

// Observation words are small masks whose high bits are mostly clear, and the table picks
// buckets by the high bits of the hash: the words are spread before they are filed.
std::uint32_t spread(observation_t word) noexcept { return storage::hashBytes(&word, sizeof word); }

}  // namespace

POMolvSetGraph::~POMolvSetGraph()
{
    // Edges and covers are not unlinked as in removeSet, since all nodes go together and freeNode
    // reads just the node's own lists. The storage is still held here: members are destroyed after
    // this body.
    releaseAll<POSetNode>(table, [this](POSetNode* node) { freeNode(node); });
}

void POMolvSetGraph::setProperty(const char* key, const void* value)
{
    if (key == key::POMOLVSTATESTORAGE)
        states = sharedStore<POMolvStateStorage>(value);
}

void POMolvSetGraph::link(POSetNode* node, observation_t word)
{
    link(node, word, signatureOf(node->stateLists));
}

void POMolvSetGraph::link(POSetNode* node, observation_t word, std::uint32_t signature)
{
    // The node's lists run in reverse of the groups the signature may have been made from; the two
    // agree because signatures do not depend on order.
    assert(signature == signatureOf(node->stateLists));
    node->observation = word;
    node->hash = spread(word);
    for (const auto& list : node->stateLists) {
        // Empty lists count here but give no key, and lists with equal keys share one, so listKeys
        // can be shorter than listCount.
        ++node->listCount;
        if (!list.empty())
            node->listKeys.push_back(POMolvStateStorage::hashOf(list.front()));
    }
    std::sort(node->listKeys.begin(), node->listKeys.end());
    node->listKeys.erase(std::unique(node->listKeys.begin(), node->listKeys.end()), node->listKeys.end());
    node->signature = signature;
    // A new node heads its chain, so its place must lie beyond all others on that side. Two nodes
    // A and B get -1 and -2 and the chain reads B, A; a growth turns it into A, B and sets the
    // flag, and the next node C gets 1, so C, A, B descends as 1, -1, -2.
    node->place = chainReversed ? ++highestPlace : --lowestPlace;
    // References to the elements of an unordered_map survive rehashing, and no entry of `words` is
    // erased, so the node can keep this pointer for life.
    POWordSets& sets = words[word];
    sets.byContent.emplace(node->signature, node);
    node->wordSets = &sets;
    const std::uint64_t buckets = table.bucketCount();
    table.insert(node);
    // A growth reverses the chains, and the changed bucket count is how it is noticed. Without the
    // flip, offeredBefore would disagree with the order of setsWithObservation.
    if (table.bucketCount() != buckets)
        chainReversed = !chainReversed;
}

template <typename Lists>
std::uint32_t POMolvSetGraph::signatureOf(const Lists& lists) const
{
    // The stored hash mixes the state key with the zone's hash. Without clocks every zone is
    // the null handle, equal to every other, and the stored hash is the key.
    std::vector<std::uint32_t> listHashes;
    std::vector<std::uint32_t> maximal;
    std::vector<const POStoredState*> members;
    std::vector<dbm::zone_t> zones;
    std::vector<std::uint8_t> inside;
    std::vector<std::uint8_t> decoded;
    for (const auto& list : lists) {
        members.assign(list.begin(), list.end());
        const std::size_t count = members.size();
        // The buffer is kept at its largest size so far, so zones left from an earlier list may
        // remain in it; clearing `decoded` keeps them from being read as this list's.
        zones.resize(std::max(zones.size(), count));
        decoded.assign(count, 0);
        // A zone is decoded when it is first related: the stored signatures rule most pairs
        // of a list out (its zones are mostly incomparable), and those need no zone at all.
        const auto zoneAt = [&](std::size_t i) -> const dbm::zone_t& {
            if (decoded[i] == 0) {
                states->zoneOf(zones[i], members[i]);
                decoded[i] = 1;
            }
            return zones[i];
        };
        // Pairs ruled out by their signatures count as Different, which leaves both zones in the
        // running as maximal.
        const auto relation = [&](std::size_t i, std::size_t j) {
            if (!storage::ZoneSignature::mayBeRelated(members[i]->signature, members[j]->signature))
                return dbm::Different;
            return zoneAt(i).relation(zoneAt(j));
        };
        const bool relatable = count > 1 && members.front()->zone != nullptr;
        // With zones x <= 3 and x <= 5 in one list, the first is a subset and drops out, so the
        // list signs the same as one holding x <= 5 alone.
        listHashes.push_back(maximalGroupSignature(
            count, relatable, relation, [&](std::size_t i) { return members[i]->hash; }, inside, maximal));
    }
    return contentSignature(listHashes);
}

std::uint32_t POMolvSetGraph::groupSignature(std::vector<std::uint32_t>& maximalHashes)
{
    std::sort(maximalHashes.begin(), maximalHashes.end());
    // Equal zones do not exclude each other as maximal, so their hash can occur twice; dropping
    // repeats gives {7, 7} the signature of {7}.
    maximalHashes.erase(std::unique(maximalHashes.begin(), maximalHashes.end()), maximalHashes.end());
    return storage::hashBytes(maximalHashes.data(), maximalHashes.size() * sizeof(std::uint32_t));
}

std::uint32_t POMolvSetGraph::contentSignature(std::vector<std::uint32_t>& groupSignatures)
{
    std::sort(groupSignatures.begin(), groupSignatures.end());
    // Repeats stay here, unlike in groupSignature: two groups with the same signature are still
    // two groups, and the group count seeds the hash.
    return storage::hashBytesSeeded(groupSignatures.data(), groupSignatures.size() * sizeof(std::uint32_t),
                                    groupSignatures.size());
}

std::uint32_t POMolvSetGraph::contentSignature(const StateGroups& groups) const { return signatureOf(groups); }

void POMolvSetGraph::decide(POSetNode* node, std::uint32_t flag)
{
    // Tested before the flag is set, so a node enters `decided` at its first verdict and is not
    // filed again by a later one; setsLike relies on this to give each set once.
    if ((node->flags & (POSetNode::winning | POSetNode::losing)) == 0 && node->wordSets != nullptr)
        node->wordSets->decided.push_back(node);
    node->flags |= flag;
}

void POMolvSetGraph::setCover(POSetNode* node, POSetNode* cover)
{
    // A node covering itself, or any ring of covers, would keep playedAs from ending.
    assert(node != cover && node->observation == cover->observation);
    node->cover = cover;
    cover->covered.push_back(node);
}

const POSetNode* POMolvSetGraph::playedAs(const POSetNode* node) noexcept
{
    while (node->cover != nullptr)
        node = node->cover;
    return node;
}

std::vector<POSetNode*> POMolvSetGraph::releaseCovered(POSetNode* node)
{
    std::vector<POSetNode*> released;
    // An entry counts only while the set still names this node as its cover. Clearing the pointer
    // also keeps a set listed twice from being returned twice.
    for (POSetNode* set : node->covered)
        if (set->cover == node) {
            set->cover = nullptr;
            released.push_back(set);
        }
    node->covered.clear();
    return released;
}

bool POMolvSetGraph::coversSome(const POSetNode* node) noexcept
{
    // A non-empty `covered` proves nothing, since entries stay after a set has taken another
    // cover.
    return std::any_of(node->covered.begin(), node->covered.end(),
                       [node](const POSetNode* set) { return set->cover == node; });
}

void POMolvSetGraph::addOpen(POSetNode* node)
{
    // The flag mirrors membership in `open`, which spares a search of the list and prevents
    // duplicates.
    if (node->wordSets == nullptr || (node->flags & POSetNode::filedOpen) != 0)
        return;
    node->wordSets->open.push_back(node);
    node->flags |= POSetNode::filedOpen;
}

// Sets are dropped lazily, when the list is asked for. The result refers to the word's own list,
// so addOpen or removeSet on that word changes it under a caller who is iterating.
const std::vector<POSetNode*>& POMolvSetGraph::openSets(observation_t word)
{
    std::vector<POSetNode*>& open = words[word].open;
    std::erase_if(open, [](POSetNode* node) {
        if (node->cover == nullptr && !isDormant(node) && !isWinning(node) && !isLosing(node))
            return false;
        // Clearing the mark lets addOpen file the set again later, for instance once it is no
        // longer dormant; it then goes to the end of the list.
        node->flags &= ~POSetNode::filedOpen;
        return true;
    });
    return open;
}

// Releases one reference per listed state and touches neither table, index nor edges, so a single
// node must be unlinked first, as removeSet does.
void POMolvSetGraph::freeNode(POSetNode* node)
{
    for (const auto& list : node->stateLists)
        for (POStoredState* stored : list)
            states->release(stored);
    delete node;
}

POSetNode* POMolvSetGraph::makeInitialSet(const SymbolicState& state)
{
    assert(states != nullptr && "molv:POMOLVSTATESTORAGE must be set before sets are made");
    auto* node = new POSetNode;
    node->stateLists.emplace_front();
    try {
        node->stateLists.front().push_front(states->store(state));
    } catch (...) {
        // When the store throws, the node is in no table yet and holds no state, so nothing else
        // would free it and a plain delete is enough.
        delete node;
        throw;
    }
    link(node, state.getObservation());
    initial = node;
    return node;
}

POSetNode* POMolvSetGraph::makeSet(const StateGroups& groups)
{
    assert(!groups.empty() && !groups.front().empty());
    return makeSet(groups, POMolvStateStorage::observationOf(groups.front().front()));
}

POSetNode* POMolvSetGraph::makeSet(const StateGroups& groups, observation_t word)
{
    return makeSet(groups, word, contentSignature(groups));
}

POSetNode* POMolvSetGraph::makeSet(const StateGroups& groups, observation_t word, std::uint32_t signature)
{
    assert(states != nullptr && !groups.empty() && !groups.front().empty());
    assert(POMolvStateStorage::observationOf(groups.front().front()) == word &&
           "a zone stored under one word was labelled with another");
    auto* node = new POSetNode;
    for (const StateGroup& group : groups) {
        // Inserting at the front reverses both levels: groups {1, 2}, {3} are held as {3}, {2, 1},
        // which stateLists turns back.
        auto& list = node->stateLists.emplace_front();
        for (POStoredState* stored : group) {
            list.push_front(stored);
            states->addRef(stored);
        }
    }
    link(node, word, signature);
    return node;
}

void POMolvSetGraph::removeSet(POSetNode* node)
{
    // No other node keeps an edge to or a reference from a freed node.
    for (const POSetEdge& edge : node->successors)
        if (edge.to != node)
            edge.to->predecessors.remove(&edge);
    // The edge is matched by address, because parallel edges with equal ends and action may exist
    // and just this one must go. Self-loops are skipped in both loops, as they die with the node.
    for (const POSetEdge* edge : node->predecessors)
        if (edge->from != node)
            edge->from->successors.remove_if([edge](const POSetEdge& e) { return &e == edge; });
    if (initial == node)
        initial = nullptr;
    table.remove(node);
    if (POWordSets* sets = node->wordSets; sets != nullptr) {
        // Other sets can share the signature, so the entry is picked by its node. Erasing it
        // invalidates the iterator, hence the break.
        const auto [first, last] = sets->byContent.equal_range(node->signature);
        for (auto entry = first; entry != last; ++entry)
            if (entry->second == node) {
                sets->byContent.erase(entry);
                break;
            }
        std::erase(sets->decided, node);
        std::erase(sets->open, node);
    }
    releaseCovered(node);
    // Otherwise the cover would keep a pointer to the freed node and follow it in releaseCovered
    // or coversSome.
    if (node->cover != nullptr)
        std::erase(node->cover->covered, node);
    freeNode(node);
}

void POMolvSetGraph::addEdge(POSetNode* from, POSetNode* to, std::int32_t action)
{
    // Elements of a forward_list do not move, so the address kept by the target stays valid until
    // the edge is erased.
    const POSetEdge& edge = from->successors.emplace_front(POSetEdge{from, to, action});
    to->predecessors.push_front(&edge);
}

void POMolvSetGraph::setsWithObservation(observation_t word, std::forward_list<POSetNode*>& out) const
{
    const std::uint32_t hash = spread(word);
    for (HashTable::Node* node = table.buckets()[table.bucketOf(hash)]; node != nullptr; node = node->next) {
        auto* set = static_cast<POSetNode*>(node);
        // Different words can land in one bucket, so the word itself is compared.
        if (set->observation == word)
            out.push_front(set);
    }
}

void POMolvSetGraph::setsLike(observation_t word, std::uint32_t signature, bool withDecided,
                              std::vector<POSetNode*>& out) const
{
    out.clear();
    const auto sets = words.find(word);
    if (sets == words.end())
        return;
    const auto [first, last] = sets->second.byContent.equal_range(signature);
    for (auto entry = first; entry != last; ++entry) {
        POSetNode* node = entry->second;
        // Decided sets are left out here because they are all appended below; one that also
        // matches the signature would otherwise appear twice.
        if (!(withDecided && (isWinning(node) || isLosing(node))))
            out.push_back(node);
    }
    if (withDecided)
        out.insert(out.end(), sets->second.decided.begin(), sets->second.decided.end());
    // The index and the decided list have orders of their own; places are distinct, so sorting by
    // them restores the chain-based order exactly.
    std::sort(out.begin(), out.end(), [this](const POSetNode* a, const POSetNode* b) { return offeredBefore(a, b); });
}

void POMolvSetGraph::stateLists(const POSetNode* node, StateGroups& out)
{
    // The node holds its lists reversed, each with its members reversed: reversing both again
    // gives the groups back as they were made.
    for (const auto& list : node->stateLists) {
        StateGroup copy;
        for (POStoredState* stored : list)
            copy.push_front(stored);
        out.push_front(std::move(copy));
    }
}

void POMolvSetGraph::addRemovedActions(POSetNode* node, const ActionSequence& actions)
{
    // Splicing needs a list it may empty, hence the copy. Adding -2, 3 to a node holding 5, 7
    // gives -2, 3, 5, 7.
    ActionSequence copy(actions);
    node->removedActions.splice_after(node->removedActions.before_begin(), copy);
}

namespace {

void replaceActions(ActionSequence& target, const ActionSequence& actions)
{
    // Saves copying a list onto itself when the caller passes back the node's own.
    if (&target != &actions)
        target = actions;
}

}  // namespace

void POMolvSetGraph::setWinningActions(POSetNode* node, const ActionSequence& actions)
{
    replaceActions(node->winningActions, actions);
}

void POMolvSetGraph::setSafeActions(POSetNode* node, const ActionSequence& actions)
{
    replaceActions(node->safeActions, actions);
}

}  // namespace molv
