// libxml2, loaded on first use.
//
// Most commands parse no XML, and most feeds are read by the plain reader
// (rss/plain_xml.h) without libxml2. libxml2 brings ICU with it, whose
// loading and relocation cost more than a short command takes to run, so
// the programs do not link it: the first caller loads it once for the whole
// process and initialises its parser. Every libxml2 function the programs
// call is listed here and called through the table.
//
// Where the library is linked statically (TW_LINK_LIBXML2, e.g. the Windows
// build), the same table holds the linked functions.
#ifndef TIDEWELL_XMLLIB_LIBXML2_H_
#define TIDEWELL_XMLLIB_LIBXML2_H_

#include <libxml/HTMLparser.h>
#include <libxml/globals.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlmemory.h>

#include "base/error.h"

namespace xmllib {

// X(name) for each function in the table.
#define TW_LIBXML2_FUNCTIONS(X) \
  X(xmlInitParser)              \
  X(xmlCreatePushParserCtxt)    \
  X(xmlCtxtUseOptions)          \
  X(xmlParseChunk)              \
  X(xmlStopParser)              \
  X(xmlFreeDoc)                 \
  X(xmlFreeParserCtxt)          \
  X(xmlReadMemory)              \
  X(xmlNewParserCtxt)           \
  X(xmlCtxtReadMemory)          \
  X(xmlDocGetRootElement)       \
  X(xmlGetProp)                 \
  X(xmlNodeGetContent)          \
  X(htmlEntityLookup)           \
  X(htmlReadMemory)             \
  X(htmlCtxtReadMemory)         \
  X(htmlNewParserCtxt)          \
  X(htmlFreeParserCtxt)

struct Libxml2Api {
#define TW_LIBXML2_SLOT(name) decltype(&::name) name;
  TW_LIBXML2_FUNCTIONS(TW_LIBXML2_SLOT)
#undef TW_LIBXML2_SLOT

  // libxml2's deallocator, a variable of the library's.
  xmlFreeFunc* free_function;

  // Frees what libxml2 allocated for the caller (xmlGetProp,
  // xmlNodeGetContent).
  void Free(void* p) const { (*free_function)(p); }
};

// The loaded, initialised library; the same table on every call. Fails
// ("load libxml2: ...") when the library or a function is missing.
base::Result<const Libxml2Api*> Libxml2();

}  // namespace xmllib

#endif  // TIDEWELL_XMLLIB_LIBXML2_H_
