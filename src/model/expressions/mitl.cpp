/*
 * Walks formula trees recursively to collect atoms and print text, parenthesising each operator so
 * that nesting stays unambiguous, and records quantifier instances.
 */
#include "model/expressions/mitl.h"

void MitlBinary::collectAtoms(std::vector<std::shared_ptr<Expression>>& atoms)
{
    left->collectAtoms(atoms);
    right->collectAtoms(atoms);
}

void MitlBinary::printAround(std::ostream& out, const char* operatorText) const
{
    out << "(";
    left->print(out);
    out << operatorText;
    right->print(out);
    out << ")";
}

void MitlTimed::printTimed(std::ostream& out, const char* letter) const
{
    out << "(";
    left->print(out);
    out << letter << "[" << lower.value() << ";" << upper.value() << "]";
    right->print(out);
    out << ")";
}

void MitlNext::print(std::ostream& out) const
{
    out << "(X ";
    formula->print(out);
    out << ")";
}

void MitlQuantifier::addInstance(std::int32_t value, Ptr formula)
{
    instances.emplace_back(value, std::move(formula));
    expanded = true;
}

void MitlQuantifier::printInstances(std::ostream& out, const char* separator) const
{
    out << "(";
    // The separator also follows the last instance, so two instances print as "(a&&b&&)".
    for (const auto& [value, formula] : instances) {
        formula->print(out);
        out << separator;
    }
    out << ")";
}

void MitlForall::print(std::ostream& out) const
{
    // A quantifier not yet expanded has no instances either, but isTrue() is false for it, so it
    // prints "()".
    if (isTrue()) {
        out << "(true)" << std::endl;
        return;
    }
    printInstances(out, "&&");
}
