#ifndef VASKEL_COMPILER_EXPRESSIONS_SYMBOLIC_FAULTS_H
#define VASKEL_COMPILER_EXPRESSIONS_SYMBOLIC_FAULTS_H

// Whether a compiled expression can fail to evaluate on a symbolic state: whether some state
// may raise a run-time error from it (an index out of range, a division by zero, a negative
// shift, a call, a double or a clock a zone cannot hold) while another does not.
//
// A search that meets such a state ends with the error, one that meets a state where the
// expression holds first ends with the verdict: the answer then depends on the order in which
// the states are tested. The model checker asks this of a query before it builds on the states
// an earlier search stored, which it tests in another order than a search of its own would.
//
// The answer errs on the safe side only: `true` unless every operation of the expression is
// one that no state can make fail. The byte code is read instruction by instruction along
// every path from its entry (constant indexes were folded by the compiler and leave no check
// behind); reads of variables are safe only of the integer kinds, and zone predicates only
// over clocks the zones hold. The expression classes that call no visitor operation (double
// constants, the dynamic-process forms and MITL formulas) are constants or have no symbolic
// evaluation: the symbolic engines refuse them before any search.

class Expression;
class System;

// `system` is the System the expression was compiled for.
bool mayFailOnSymbolicStates(Expression& expression, const System& system);

#endif
