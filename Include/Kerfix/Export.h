/*
 * Exports the entry points while the library builds, imports them for Windows clients.
 */
#pragma once

#if defined(_WIN32)
#  if defined(KERFIX_BUILDING_LIBRARY)
#    define KERFIX_API __declspec(dllexport)
#  else
#    define KERFIX_API __declspec(dllimport)
#  endif
#else
#  define KERFIX_API __attribute__((visibility("default")))
#endif
