#pragma once
// Independent copies of a model document.
//
// A document cannot be copied record by record: its symbols point at the records that declared
// them, its types and expressions at symbols, and every record is shared by handle. A copy is
// therefore made the way a document is made: the model is written out as the XML model
// document that the XML reader reads, and that text is read into a new document. The copy
// shares nothing with the original, so whatever is done to it (the observer composition
// rewrites it) leaves the original as it was.
//
// What is written is the model: global declarations (type definitions, variables, functions,
// imported functions, dynamic template declarations, channel priorities, the before and after
// updates), templates with their locations, branchpoints and edges, live sequence charts,
// instantiations, the system line with its process priorities, progress measures and gantt
// charts. Queries and model options are records kept beside the model and are not written;
// nor are errors, warnings and source positions. Branchpoints are named by the reader after
// their ids, so a branchpoint whose name does not start with "_" comes back as "_" and its name.

#include <memory>
#include <string>

#include "tirna/document/system.h"

namespace observer {

/// The model of the document as an XML model document (see above). The document is only
/// read; it is taken by non-const reference because the document's accessors are not const.
std::string modelDocumentXml(TIRNA::TimedAutomataSystem& document);

/// A new document read from modelDocumentXml(document), not type-checked. Imported
/// libraries are opened again by the paths they were loaded from. The copy holds every error
/// that reading it found; a copy of a document without errors has none.
std::unique_ptr<TIRNA::TimedAutomataSystem> copyModel(TIRNA::TimedAutomataSystem& document);

}  // namespace observer
