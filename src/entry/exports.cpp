// The export entries. Every line of export_table.inc becomes:
//   NAME      the plain entry: makes sure the library's load work has run (once), then calls
//             travix::impl::NAME; an escaping exception becomes the line's fault result, so
//             none crosses the C boundary;
//   _NAME     the same entry under a second name (ELF alias; the .def file on Windows);
//   VBNAME    a separate entry that passes its arguments unchanged (stdcall on 32-bit x86).
// Lines marked PLAIN get the plain name only, NO_VB the plain and the _ name.
#include "entry/library_load.h"
#include "api/impl.h"

// The definitions must match travix.h and travix_sim.h exactly; an export missing from them is
// an error, so the headers and the table cannot drift.
#pragma GCC diagnostic error "-Wmissing-declarations"

#if defined(_WIN32)
#define TRAVIX_ENTRY extern "C"
#define TRAVIX_TWIN_ALIAS(ret, name, params)  // the .def file names the same entry
#if defined(_M_IX86) || defined(__i386__)
#define TRAVIX_VB_CALL __stdcall
#else
#define TRAVIX_VB_CALL
#endif
#else
#define TRAVIX_ENTRY extern "C" __attribute__((visibility("default")))
#define TRAVIX_TWIN_ALIAS(ret, name, params) \
  TRAVIX_ENTRY ret _##name params __attribute__((alias(#name)));
#define TRAVIX_VB_CALL
#endif

#define TRAVIX_PLAIN_ENTRY(ret, onFault, name, params, args) \
  TRAVIX_ENTRY ret name params {                             \
    try {                                                    \
      travix::EnsureLibraryLoaded();                         \
      return travix::impl::name args;                        \
    } catch (...) {                                          \
      return onFault;                                        \
    }                                                        \
  }

#define TRAVIX_VB_ENTRY(ret, name, params, args)        \
  TRAVIX_ENTRY ret TRAVIX_VB_CALL VB##name params;      \
  TRAVIX_ENTRY ret TRAVIX_VB_CALL VB##name params { return name args; }

#define TRAVIX_NAMES_PLAIN(ret, name, params, args)
#define TRAVIX_NAMES_NO_VB(ret, name, params, args) TRAVIX_TWIN_ALIAS(ret, name, params)
#define TRAVIX_NAMES_ALL(ret, name, params, args) \
  TRAVIX_TWIN_ALIAS(ret, name, params)            \
  TRAVIX_VB_ENTRY(ret, name, params, args)

#define TRAVIX_EXPORT(names, ret, onFault, name, params, args) \
  TRAVIX_PLAIN_ENTRY(ret, onFault, name, params, args)         \
  TRAVIX_NAMES_##names(ret, name, params, args)
#include "api/export_table.inc"
#undef TRAVIX_EXPORT
