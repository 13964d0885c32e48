#ifndef VASKEL_MODEL_MODEL_ELEMENT_H
#define VASKEL_MODEL_MODEL_ELEMENT_H

// The polymorphic base of the parts of a compiled network (System, Process, Location, Edge)
// and the visitor through which analyses walk a network. A System or Process hands its parts
// to the visitor first and then calls its own visit operation.

class System;
class Process;
class Location;
class Edge;
class ModelVisitor;

class ModelElement
{
public:
    virtual ~ModelElement() = default;
    virtual void accept(ModelVisitor& visitor) = 0;

protected:
    ModelElement() = default;
    ModelElement(const ModelElement&) = default;
    ModelElement& operator=(const ModelElement&) = default;
};

class ModelVisitor
{
public:
    virtual ~ModelVisitor() = default;
    virtual void visitSystem(System& system) = 0;
    virtual void visitProcess(Process& process) = 0;
    virtual void visitLocation(Location& location) = 0;
    virtual void visitEdge(Edge& edge) = 0;
};

#endif
