/* Every entry point once more, exported under the name a 32-bit __stdcall
 * function keeps when no .def file renames it ("_ZRD_InitComm@4", the form
 * many vendor DLLs ship), and under no other: the plain names of the
 * simulated reader stay unexported here, so a gateway that loads this
 * library must find the decorated ones. mingw exports a __stdcall function
 * under its C name plus "@<stack bytes>"; a C name with a leading underscore
 * gives the vendor's form. */
#include "kelbo/kelbo_api.h"

#define SIM_DECORATED_EXPORT(name, ret, params, args, need, stack) \
  __declspec(dllexport) ret KELBO_CALL _ZRD_##name params;         \
  ret KELBO_CALL _ZRD_##name params { return ZRD_##name args; }
KELBO_ENTRY_POINTS(SIM_DECORATED_EXPORT)
#undef SIM_DECORATED_EXPORT
