#ifndef VASKEL_SERVER_MODEL_LOADING_H
#define VASKEL_SERVER_MODEL_LOADING_H

// The replies to a model the client hands over with "newXMLSystem3".
//
// A document with errors gets {"res":"error","info":{"errors":[..],"warnings":[..]}}, every
// error and warning as a position object. A document without errors gets the description
// the client's editor and simulators need: the warnings, the supported analysis methods,
// the names of variables and clocks, the processes with their templates and instantiation
// arguments, and the gantt chart rows. The writers only read the document and the system.

#include "server/protocol/json_writer.h"

namespace TIRNA {
class TimedAutomataSystem;
struct error_t;
}
class Process;
class System;

// The seven fields of one error or warning into an object the caller has opened.
void writeErrorItem(const TIRNA::error_t& error, json_writer& writer);

// The failure reply of a document with errors, a newline and a flush.
void writeModelErrors(TIRNA::TimedAutomataSystem& document, json_writer& writer);

// The six fields "warnings", "supportedMethods", "vars", "clocks", "procs" and "gantt" of the
// success reply into an object the caller has opened.
void writeSystemInfo(TIRNA::TimedAutomataSystem& document, const System& system, json_writer& writer);

// "name", "templ" and "args" of one process into an object the caller has opened.
void writeProcessInfo(const Process& process, json_writer& writer);

// The success reply: {"res":"ok","info":{..writeSystemInfo..}}, a newline and a flush.
void writeModelLoaded(TIRNA::TimedAutomataSystem& document, const System& system, json_writer& writer);

#endif
