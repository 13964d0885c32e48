#ifndef VASKEL_PIPELINE_QUERY_JOB_H
#define VASKEL_PIPELINE_QUERY_JOB_H

// QueryJob: the running query as the search stages of this library read it.
//
// The model checker's job implements it and is handed to the stages under
// pipeline::key::QUERY (a const QueryJob*), beside pipeline::key::JOB, which carries the same
// job as its own type for the stages of the libraries above. The job outlives every search
// it is given to.
//
// The query's compiled expressions form a list: entry 0 is the query's condition; a
// supremum or infimum query lists after it the expressions whose bound it seeks.

#include <cstddef>

class Expression;

namespace pipeline {

class QueryJob
{
public:
    // What a reachability search computes besides reaching the condition.
    enum class Bound { none, supremum, infimum };

    virtual ~QueryJob() = default;

    virtual Bound bound() const noexcept = 0;
    virtual std::size_t expressionCount() const noexcept = 0;
    // Entry i of the list; i < expressionCount().
    virtual Expression& expressionAt(std::size_t i) const = 0;
};

}  // namespace pipeline

#endif
