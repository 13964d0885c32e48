/*
 * Decides whether a piece of text is a keyword and, if so, which token and which syntax mask
 * belong to it. The keyword table is the single source: at compile time a seed is searched for
 * that gives each row a slot of its own, and a slot array is filled using that seed. At run time
 * lookupKeyword hashes the text once, reads one slot and compares the text with the one candidate
 * found there; isKeyword adds a test of the mask. All tables are constant, so lookups share no
 * mutable state and need no set-up call.
 */
#include "tirna/parser/keywords.h"

#include "grammar.hpp"

#include <array>
#include <cstring>
#include <string_view>

namespace {

using namespace syntax_bits;

constexpr int32_t BOTH_MODELS_AND_QUERIES = OLD | NEW | PROPERTY;  // 7
constexpr int32_t BOTH_MODELS = OLD | NEW;                         // 3
constexpr int32_t NEW_MODEL_AND_QUERIES = NEW | PROPERTY;          // 6
constexpr int32_t GAME_QUERIES = PROPERTY | STRATEGY;              // 20
// The value still contains the PROPERTY bit: 36 is 32 + 4. isKeyword with PROPERTY therefore
// answers true for Pmax, and a caller that cares about DISABLED has to look at the mask itself.
constexpr int32_t NEVER = PROPERTY | DISABLED;                     // 36

// The order of the rows does not matter to the lookup, but a spelling may appear only once: a word
// used in several syntaxes gets one row with the bits combined. Spelling is case-sensitive.
constexpr Keyword keywords[] = {
    {"and", T_KW_AND, BOTH_MODELS_AND_QUERIES},
    {"false", T_FALSE, BOTH_MODELS_AND_QUERIES},
    {"imply", T_KW_IMPLY, BOTH_MODELS_AND_QUERIES},
    {"int", T_INT, BOTH_MODELS_AND_QUERIES},
    {"not", T_KW_NOT, BOTH_MODELS_AND_QUERIES},
    {"or", T_KW_OR, BOTH_MODELS_AND_QUERIES},
    {"scalar", T_SCALAR, BOTH_MODELS_AND_QUERIES},
    {"system", T_SYSTEM, BOTH_MODELS_AND_QUERIES},
    {"true", T_TRUE, BOTH_MODELS_AND_QUERIES},

    {"assign", T_ASSIGN, BOTH_MODELS},
    {"bool", T_BOOL, BOTH_MODELS},
    {"branchpoint", T_BRANCHPOINT, BOTH_MODELS},
    {"broadcast", T_BROADCAST, BOTH_MODELS},
    {"chan", T_CHAN, BOTH_MODELS},
    {"clock", T_CLOCK, BOTH_MODELS},
    {"commit", T_COMMIT, BOTH_MODELS},
    {"const", T_CONST, BOTH_MODELS},
    {"double", T_DOUBLE, BOTH_MODELS},
    {"guard", T_GUARD, BOTH_MODELS},
    {"init", T_INIT, BOTH_MODELS},
    {"priority", T_PRIORITY, BOTH_MODELS},
    {"probability", T_PROBABILITY, BOTH_MODELS},
    {"process", T_PROCESS, BOTH_MODELS},
    {"state", T_STATE, BOTH_MODELS},
    {"sync", T_SYNC, BOTH_MODELS},
    {"trans", T_TRANS, BOTH_MODELS},
    {"urgent", T_URGENT, BOTH_MODELS},
    {"void", T_VOID, BOTH_MODELS},

    {"IO", T_IO, NEW},
    {"after_update", T_AFTER, NEW},
    {"assert", T_ASSERT, NEW},
    {"before_update", T_BEFORE, NEW},
    {"default", T_DEFAULT, NEW},
    {"do", T_DO, NEW},
    {"dynamic", T_DYNAMIC, NEW},
    {"else", T_ELSE, NEW},
    {"exit", T_EXIT, NEW},
    {"for", T_FOR, NEW},
    {"gantt", T_GANTT, NEW},
    {"hybrid", T_HYBRID, NEW},
    {"if", T_IF, NEW},
    {"import", T_IMPORT, NEW},
    {"location", T_LOCATION, NEW},
    {"meta", T_META, NEW},
    {"progress", T_PROGRESS, NEW},
    {"query", T_QUERY, NEW},
    {"return", T_RETURN, NEW},
    {"select", T_SELECT, NEW},
    {"spawn", T_SPAWN, NEW},
    {"string", T_STRING, NEW},
    {"struct", T_STRUCT, NEW},
    {"typedef", T_TYPEDEF, NEW},
    {"while", T_WHILE, NEW},
    {"xor", T_KW_XOR, NEW},

    {"abs", T_ABS, NEW_MODEL_AND_QUERIES},
    {"acos", T_ACOS, NEW_MODEL_AND_QUERIES},
    {"acosh", T_ACOSH, NEW_MODEL_AND_QUERIES},
    {"asin", T_ASIN, NEW_MODEL_AND_QUERIES},
    {"asinh", T_ASINH, NEW_MODEL_AND_QUERIES},
    {"atan", T_ATAN, NEW_MODEL_AND_QUERIES},
    {"atan2", T_ATAN2, NEW_MODEL_AND_QUERIES},
    {"atanh", T_ATANH, NEW_MODEL_AND_QUERIES},
    {"cbrt", T_CBRT, NEW_MODEL_AND_QUERIES},
    {"ceil", T_CEIL, NEW_MODEL_AND_QUERIES},
    {"copysign", T_COPYSIGN, NEW_MODEL_AND_QUERIES},
    {"cos", T_COS, NEW_MODEL_AND_QUERIES},
    {"cosh", T_COSH, NEW_MODEL_AND_QUERIES},
    {"erf", T_ERF, NEW_MODEL_AND_QUERIES},
    {"erfc", T_ERFC, NEW_MODEL_AND_QUERIES},
    {"exists", T_EXISTS, NEW_MODEL_AND_QUERIES},
    {"exp", T_EXP, NEW_MODEL_AND_QUERIES},
    {"exp2", T_EXP2, NEW_MODEL_AND_QUERIES},
    {"expm1", T_EXPM1, NEW_MODEL_AND_QUERIES},
    {"fabs", T_FABS, NEW_MODEL_AND_QUERIES},
    {"fdim", T_FDIM, NEW_MODEL_AND_QUERIES},
    {"fint", T_FINT, NEW_MODEL_AND_QUERIES},
    {"floor", T_FLOOR, NEW_MODEL_AND_QUERIES},
    {"fma", T_FMA, NEW_MODEL_AND_QUERIES},
    {"fmax", T_FMAX, NEW_MODEL_AND_QUERIES},
    {"fmin", T_FMIN, NEW_MODEL_AND_QUERIES},
    {"fmod", T_FMOD, NEW_MODEL_AND_QUERIES},
    {"forall", T_FORALL, NEW_MODEL_AND_QUERIES},
    {"fpclassify", T_FPCLASSIFY, NEW_MODEL_AND_QUERIES},
    {"hypot", T_HYPOT, NEW_MODEL_AND_QUERIES},
    {"ilogb", T_ILOGB, NEW_MODEL_AND_QUERIES},
    {"isfinite", T_ISFINITE, NEW_MODEL_AND_QUERIES},
    {"isinf", T_ISINF, NEW_MODEL_AND_QUERIES},
    {"isnan", T_ISNAN, NEW_MODEL_AND_QUERIES},
    {"isnormal", T_ISNORMAL, NEW_MODEL_AND_QUERIES},
    {"isunordered", T_ISUNORDERED, NEW_MODEL_AND_QUERIES},
    {"ldexp", T_LDEXP, NEW_MODEL_AND_QUERIES},
    {"lgamma", T_LGAMMA, NEW_MODEL_AND_QUERIES},
    {"ln", T_LN, NEW_MODEL_AND_QUERIES},
    {"log", T_LOG, NEW_MODEL_AND_QUERIES},
    {"log10", T_LOG10, NEW_MODEL_AND_QUERIES},
    {"log1p", T_LOG1P, NEW_MODEL_AND_QUERIES},
    {"log2", T_LOG2, NEW_MODEL_AND_QUERIES},
    {"logb", T_LOGB, NEW_MODEL_AND_QUERIES},
    {"nextafter", T_NEXTAFTER, NEW_MODEL_AND_QUERIES},
    {"normal", T_NORMAL, NEW_MODEL_AND_QUERIES},
    {"pow", T_POW, NEW_MODEL_AND_QUERIES},
    {"random", T_RANDOM, NEW_MODEL_AND_QUERIES},
    {"round", T_ROUND, NEW_MODEL_AND_QUERIES},
    {"signbit", T_SIGNBIT, NEW_MODEL_AND_QUERIES},
    {"sin", T_SIN, NEW_MODEL_AND_QUERIES},
    {"sinh", T_SINH, NEW_MODEL_AND_QUERIES},
    {"sqrt", T_SQRT, NEW_MODEL_AND_QUERIES},
    {"sum", T_SUM, NEW_MODEL_AND_QUERIES},
    {"tan", T_TAN, NEW_MODEL_AND_QUERIES},
    {"tanh", T_TANH, NEW_MODEL_AND_QUERIES},
    {"tgamma", T_TGAMMA, NEW_MODEL_AND_QUERIES},
    {"trunc", T_TRUNC, NEW_MODEL_AND_QUERIES},

    {"Pr", T_PROBA, PROPERTY},
    {"X", T_MITL_NEXT, PROPERTY},
    {"deadlock", T_DEADLOCK, PROPERTY},
    {"foreach", T_FOREACH, PROPERTY},
    {"inf", T_INF, PROPERTY},
    {"numOf", T_NUMOF, PROPERTY},
    {"sat", T_SCENARIO, PROPERTY},
    {"simulate", T_SIMULATE, PROPERTY},
    {"sup", T_SUP, PROPERTY},

    {"control", T_CONTROL, GAME_QUERIES},
    {"control_t", T_CONTROL_T, GAME_QUERIES},
    {"imitate", T_IMITATE, GAME_QUERIES},
    {"loadStrategy", T_LOAD_STRAT, GAME_QUERIES},
    {"maxE", T_MAXEXP, GAME_QUERIES},
    {"maxPr", T_MAXPR, GAME_QUERIES},
    {"minE", T_MINEXP, GAME_QUERIES},
    {"minPr", T_MINPR, GAME_QUERIES},
    {"saveStrategy", T_SAVE_STRAT, GAME_QUERIES},
    {"simulation", T_SIMULATION, GAME_QUERIES},
    {"strategy", T_STRATEGY, GAME_QUERIES},
    {"under", T_SUBJECT, GAME_QUERIES},

    {"Pmax", T_PMAX, NEVER},
};

constexpr std::size_t keywordCount = sizeof(keywords) / sizeof(keywords[0]);
// Has to be changed together with the table. The count must also stay at or below 255, because a
// slot stores the row index + 1 in a uint8_t.
static_assert(keywordCount == 134);
// The length of "before_update", the longest keyword. Nothing derives it from the table: a longer
// keyword would get a slot, but lookupKeyword would turn it away by its length, so raise this
// number with it.
constexpr std::size_t maxKeywordLength = 13;

// A perfect hash: FNV-1a with a seed chosen at compile time so that no two keywords share a
// slot of the table.
constexpr std::size_t slotBits = 12;
// Must remain a power of two, since hash reduces its result with the mask slotCount - 1, here
// 4095.
constexpr std::size_t slotCount = std::size_t(1) << slotBits;

// Used both to fill the slots and to search them, so the two cannot disagree. The multiplication
// wraps modulo 2^32, which is well defined for uint32_t.
constexpr uint32_t hash(std::string_view text, uint32_t seed)
{
    uint32_t h = 2166136261u ^ seed;
    for (const char c : text) {
        // Without the cast, a byte above 127 would be sign-extended where char is signed, and the
        // hash would depend on the platform.
        h ^= static_cast<unsigned char>(c);
        h *= 16777619u;
    }
    // Folds the upper half into the lower one, so that the 12 bits kept also depend on the high
    // bits.
    return (h ^ (h >> 16)) & (slotCount - 1);
}

constexpr bool isCollisionFree(uint32_t seed)
{
    std::array<bool, slotCount> used{};
    for (const Keyword& keyword : keywords) {
        const uint32_t slot = hash(keyword.name, seed);
        if (used[slot]) {
            return false;
        }
        used[slot] = true;
    }
    return true;
}

// Returns the smallest seed that works. With 134 keywords in 4096 slots and an even spread,
// roughly one seed in nine is free of collisions, so the search is short. A duplicate spelling
// collides under every seed: the loop would never end and compilation would stop at the compiler's
// limit for constant evaluation.
constexpr uint32_t findSeed()
{
    uint32_t seed = 0;
    while (!isCollisionFree(seed)) {
        ++seed;
    }
    return seed;
}

constexpr uint32_t seed = findSeed();

// Slot -> index of the keyword + 1; 0 marks an empty slot.
constexpr std::array<uint8_t, slotCount> makeSlots()
{
    std::array<uint8_t, slotCount> slots{};
    for (std::size_t i = 0; i < keywordCount; ++i) {
        // The + 1 keeps row 0 apart from an empty slot: "and" is stored as 1, the last row as 134.
        slots[hash(keywords[i].name, seed)] = static_cast<uint8_t>(i + 1);
    }
    return slots;
}

constexpr std::array<uint8_t, slotCount> slots = makeSlots();

}  // namespace

// Returns a pointer into the constant table, which the caller must not free, or null when the text
// is no keyword. The text needs no terminating NUL, because the length bounds what is read. The
// mask is not looked at here.
const Keyword* lookupKeyword(const char* text, std::size_t length)
{
    if (length < 1 || length > maxKeywordLength) {
        return nullptr;
    }
    const uint8_t entry = slots[hash(std::string_view(text, length), seed)];
    if (entry == 0) {
        return nullptr;
    }
    const Keyword& keyword = keywords[entry - 1];
    // A filled slot proves only that the hashes agree, so the spelling is compared too. strncmp
    // alone would accept a prefix: "in" matches the first two characters of "int", and only the
    // check that the name ends at index 2 rejects it. That check runs second, once the first
    // length characters have matched.
    if (std::strncmp(keyword.name, text, length) != 0 || keyword.name[length] != '\0') {
        return nullptr;
    }
    return &keyword;
}

// Here the name must be NUL-terminated. One shared bit is enough: "control" has mask 20, so it
// counts for 4 as well as for 16, but not for 2. A mask of 0 matches nothing.
bool isKeyword(const char* name, int32_t mask)
{
    const Keyword* keyword = lookupKeyword(name, std::strlen(name));
    return keyword != nullptr && (keyword->mask & mask) != 0;
}
