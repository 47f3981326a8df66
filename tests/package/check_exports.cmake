# Fails unless the shared library exports the public API and nothing else:
# every dynamic symbol belongs to a public class or function, and the entry
# points and the exception types a host catches are all there.
#   LIBRARY  the shared library
#   NM       nm of the toolchain
#   C_HEADER fdipack_c.h, whose every function must be exported
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${NM} -D --defined-only -C ${LIBRARY}
  OUTPUT_VARIABLE listing RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${NM} failed on ${LIBRARY}")
endif()

set(public_prefix
  "^(typeinfo for |typeinfo name for |vtable for )?(Kestrom::(FDIEntity|IFDI|FDIException|SerializationInfo|ICodeplugFDIPack|CodeplugFDIFactory|LibraryVersion|LibraryVersionNumber|SalvageCodeplug|ListElements|ReadElement|WriteElement|WriteElements|Verify|AnalyseImage|SeverityName|DetectImageFormat)|Korvane::Common::Communication::Brakwell::CCustomException)([:(]|$)|^fdipack_[a-z0-9_]+$")

string(REPLACE "\n" ";" lines "${listing}")
set(count 0)
set(strays "")
foreach(line IN LISTS lines)
  # "<address> <kind> <name>"
  if(NOT line MATCHES "^[0-9a-fA-F]+ [A-Za-z] (.*)$")
    continue()
  endif()
  set(name "${CMAKE_MATCH_1}")
  math(EXPR count "${count} + 1")
  if(NOT name MATCHES "${public_prefix}")
    string(APPEND strays "  ${name}\n")
  endif()
endforeach()
if(strays)
  message(FATAL_ERROR "exported but not public:\n${strays}")
endif()

foreach(required
    "Kestrom::FDIEntity::CreateFDI("
    "Kestrom::FDIEntity::IsFDIDataBlock("
    "Kestrom::CodeplugFDIFactory::CreateCodeplugFDIPack("
    "Kestrom::LibraryVersion()"
    "Kestrom::SalvageCodeplug(Kestrom::IFDI&)"
    "Kestrom::WriteElement(Kestrom::IFDI&, Kestrom::ElementToWrite const&)"
    "Kestrom::FDIEntity::AdoptFDI("
    "Kestrom::DetectImageFormat("
    "typeinfo for Kestrom::FDIException"
    "typeinfo for Kestrom::IFDI"
    "typeinfo for Kestrom::ICodeplugFDIPack"
    "typeinfo for Korvane::Common::Communication::Brakwell::CCustomException")
  string(FIND "${listing}" "${required}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "not exported: ${required}")
  endif()
endforeach()
# The C interface, function by function: a name the header declares that the
# library lacks is an ABI break.
file(READ ${C_HEADER} header)
string(REGEX MATCHALL "FDIPACK_EXPORT [^;(]*[ *]fdipack_[a-z0-9_]+\\(" declarations "${header}")
if(NOT declarations)
  message(FATAL_ERROR "${C_HEADER} declares no function")
endif()
set(c_functions 0)
foreach(declaration IN LISTS declarations)
  string(REGEX MATCH "fdipack_[a-z0-9_]+" name "${declaration}")
  if(NOT listing MATCHES " T ${name}\n")
    message(FATAL_ERROR "not exported: ${name} (declared in fdipack_c.h)")
  endif()
  math(EXPR c_functions "${c_functions} + 1")
endforeach()
message(STATUS "${count} exported symbols, all public; the ${c_functions} functions of the C interface among them")
