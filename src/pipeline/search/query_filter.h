#ifndef VASKEL_PIPELINE_SEARCH_QUERY_FILTER_H
#define VASKEL_PIPELINE_SEARCH_QUERY_FILTER_H

// QueryFilter ("query-filter"): the query test of the reachability search. A successor whose
// state satisfies the query expression (pipeline::key::EXPRESSION, evaluated on the state in
// a symbolic context, which may cut the zone) goes on; any other is dropped, its state
// returned to the pool, and `put` answers false (the state is no target; the search goes on).

#include "pipeline/pipeline.h"
#include "pipeline/successor.h"

#include <memory>

namespace pipeline {

class QueryFilter : public AbstractFilter<Successor, Successor>
{
public:
    // EXPRESSION: the query's expression (see pipeline/properties.h), shared.
    void setProperty(const char* key, const void* value) override;
    bool put(Successor* item) override;

private:
    std::shared_ptr<Expression> expression;
};

}  // namespace pipeline

#endif
