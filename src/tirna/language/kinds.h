#pragma once
// The one numbering shared by expression kinds and type kinds of the model language, and the
// source span carried by every expression, type and declaration.
//
// The codes are fixed: the parser, the type checker, the compiler and the query engines all
// store and compare them as plain numbers, so an entry must never be renumbered or reordered.
// This header is self-contained on purpose: the scanner and grammar include it on its own.

#include <cstdint>

namespace TIRNA {

/// Kind code of an expression or type node. Expression kinds are 0..143 and 184..200,
/// type kinds 144..183, 201 and 202; RATE, FRACTION, CONSTANT, ARRAY and LIST serve both.
enum kind_t : int32_t {
    // Arithmetic, bitwise, logical and relational operators; quantifiers.
    PLUS = 0,
    MINUS = 1,
    MULT = 2,
    DIV = 3,
    MOD = 4,
    BIT_AND = 5,
    BIT_OR = 6,
    BIT_XOR = 7,
    BIT_LSHIFT = 8,
    BIT_RSHIFT = 9,
    AND = 10,
    OR = 11,
    XOR = 12,
    MIN = 13,
    MAX = 14,
    RATE = 15,
    FRACTION = 16,
    LT = 17,
    LE = 18,
    EQ = 19,
    NEQ = 20,
    GE = 21,
    GT = 22,
    NOT = 23,
    FORALL = 24,
    EXISTS = 25,
    SUM = 26,

    // Built-in mathematical library functions.
    ABS_F = 27,
    FABS_F = 28,
    FMOD_F = 29,
    FMA_F = 30,
    FMAX_F = 31,
    FMIN_F = 32,
    FDIM_F = 33,
    EXP_F = 34,
    EXP2_F = 35,
    EXPM1_F = 36,
    LN_F = 37,
    LOG_F = 38,
    LOG10_F = 39,
    LOG2_F = 40,
    LOG1P_F = 41,
    POW_F = 42,
    SQRT_F = 43,
    CBRT_F = 44,
    HYPOT_F = 45,
    SIN_F = 46,
    COS_F = 47,
    TAN_F = 48,
    ASIN_F = 49,
    ACOS_F = 50,
    ATAN_F = 51,
    ATAN2_F = 52,
    SINH_F = 53,
    COSH_F = 54,
    TANH_F = 55,
    ASINH_F = 56,
    ACOSH_F = 57,
    ATANH_F = 58,
    ERF_F = 59,
    ERFC_F = 60,
    TGAMMA_F = 61,
    LGAMMA_F = 62,
    CEIL_F = 63,
    FLOOR_F = 64,
    TRUNC_F = 65,
    ROUND_F = 66,
    FINT_F = 67,
    LDEXP_F = 68,
    ILOGB_F = 69,
    LOGB_F = 70,
    NEXTAFTER_F = 71,
    COPYSIGN_F = 72,
    FPCLASSIFY_F = 73,
    ISFINITE_F = 74,
    ISINF_F = 75,
    ISNAN_F = 76,
    ISNORMAL_F = 77,
    SIGNBIT_F = 78,
    ISUNORDERED_F = 79,
    RANDOM_F = 80,
    NORMAL_F = 81,

    // Assignments.
    ASSIGN = 82,
    ASSPLUS = 83,
    ASSMINUS = 84,
    ASSDIV = 85,
    ASSMOD = 86,
    ASSMULT = 87,
    ASSAND = 88,
    ASSOR = 89,
    ASSXOR = 90,
    ASSLSHIFT = 91,
    ASSRSHIFT = 92,

    // Query forms.
    EF = 93,
    EG = 94,
    AF = 95,
    AG = 96,
    LEADSTO = 97,
    A_UNTIL = 98,
    A_WEAKUNTIL = 99,
    A_BUCHI = 100,
    PMAX = 101,
    PROBA_QUALITATIVE_BOX = 102,
    PROBA_QUALITATIVE_DIAMOND = 103,
    PROBA_QUANTITATIVE_BOX = 104,
    PROBA_QUANTITATIVE_DIAMOND = 105,
    PROBA_CMP = 106,
    PROBA_EXP = 107,
    SIMULATE = 108,
    SIMULATE_COND = 109,
    BOX = 110,
    DIAMOND = 111,
    CONTROL = 112,
    PO_CONTROL = 113,  // { observations } control: objective; also LIST_CONTROL below
    EF_CONTROL = 114,
    CONTROL_T2 = 115,
    CONTROL_T1 = 116,
    CONTROL_T0 = 117,
    BOUNDED_CONTROL = 118,  // control[bound]: objective
    MINIMIZE = 119,
    MAXIMIZE = 120,
    SAVE_STRAT = 121,
    LOAD_STRAT = 122,
    SUP_VAR = 123,
    INF_VAR = 124,
    SCENARIO = 125,
    OBSERVER_QUERY = 126,

    // Leaves, accessors and the remaining expression forms.
    VAR_INDEX = 127,
    IDENTIFIER = 128,
    CONSTANT = 129,
    ARRAY = 130,
    POST_INCREMENT = 131,
    PRE_INCREMENT = 132,
    POST_DECREMENT = 133,
    PRE_DECREMENT = 134,
    UNARY_MINUS = 135,
    LIST = 136,
    DOT = 137,
    INLINE_IF = 138,
    COMMA = 139,
    SYNC = 140,
    DEADLOCK = 141,
    FUNCALL = 142,
    FUNCALL_EXT = 143,

    // Type kinds (CONSTANT, ARRAY, LIST, RATE and FRACTION above double as type kinds).
    UNKNOWN = 144,
    VOID_TYPE = 145,
    CLOCK = 146,
    INT = 147,
    DOUBLE = 148,
    STRING = 149,
    BOOL = 150,
    SCALAR = 151,
    LOCATION = 152,
    LOCATION_EXPR = 153,
    CHANNEL = 154,
    COST = 155,
    INVARIANT = 156,
    INVARIANT_WR = 157,
    GUARD = 158,
    DIFF = 159,
    CONSTRAINT = 160,
    FORMULA = 161,
    BRANCHPOINT = 162,
    NUMBER = 163,
    INSTANCE_LINE = 164,
    MESSAGE = 165,
    CONDITION = 166,
    UPDATE = 167,
    RANGE = 168,
    LABEL = 169,
    RECORD = 170,
    REF = 171,
    URGENT = 172,
    COMMITTED = 173,
    BROADCAST = 174,
    HYBRID = 175,
    TYPEDEF = 176,
    PROCESS = 177,
    PROCESS_SET = 178,
    INSTANCE = 179,
    META = 180,
    FUNCTION = 181,
    FUNCTION_EXTERNAL = 182,
    LSC_INSTANCE = 183,

    // MITL formulas and dynamic processes; the last two are type kinds.
    MITL_FORMULA = 184,
    MITL_RELEASE = 185,
    MITL_UNTIL = 186,
    MITL_CONJ = 187,
    MITL_DISJ = 188,
    MITL_NEXT = 189,
    MITL_ATOM = 190,
    MITL_EXISTS = 191,
    MITL_FORALL = 192,
    SPAWN = 193,
    EXIT = 194,
    NUMOF = 195,
    FORALL_DYNAMIC = 196,
    EXISTS_DYNAMIC = 197,
    SUM_DYNAMIC = 198,
    FOREACH_DYNAMIC = 199,
    DOT_DYNAMIC = 200,
    PROCESSVAR = 201,
    SUM_DYNAMIC_TYPE = 202,

    // Other names under which some callers know the same codes. Code 113 (the control query
    // with a braced list of observations before it) is PO_CONTROL or LIST_CONTROL; code 118
    // (the control query with a bound) is BOUNDED_CONTROL only. PO_CONTROL never means 118.
    PROBA_BOX = PROBA_QUALITATIVE_BOX,
    PROBA_DIAMOND = PROBA_QUALITATIVE_DIAMOND,
    PROBA_QUANT_BOX = PROBA_QUANTITATIVE_BOX,
    PROBA_QUANT_DIAMOND = PROBA_QUANTITATIVE_DIAMOND,
    PROBA_COMPARE = PROBA_CMP,
    PROBA_EXPECTED = PROBA_EXP,
    SIMULATE_FILTER = SIMULATE_COND,
    LIST_CONTROL = PO_CONTROL,  // 113: control over a list of observations
    MIN_EXP = MINIMIZE,
    MAX_EXP = MAXIMIZE,
    OBSERVER_LOCATION = OBSERVER_QUERY,
    FUNCALL_EXTERNAL = FUNCALL_EXT,
    DYNAMIC_MEMBER = DOT_DYNAMIC,
    CONSTRAINT_SUM = SUM_DYNAMIC_TYPE,
};

/// Number of the first and one past the last library function kind.
inline constexpr int32_t FIRST_LIBRARY_FUNCTION = ABS_F;
inline constexpr int32_t END_LIBRARY_FUNCTION = ASSIGN;

/// A span of character offsets into the model text the parser has read. Values that no text
/// stands behind carry the default span, start 0 and end 0x7fffffff.
struct position_t
{
    uint32_t start = 0;
    uint32_t end = 0x7fffffff;

    constexpr position_t() = default;
    constexpr position_t(uint32_t start, uint32_t end): start(start), end(end) {}

    friend constexpr bool operator==(const position_t&, const position_t&) = default;
};

}  // namespace TIRNA
