"""Loading libfdipack and declaring the functions of its C interface."""
from __future__ import annotations

import ctypes
import ctypes.util
import os
import sys
from pathlib import Path
from typing import Dict, List, Tuple

# The C interface version this package needs at least (FDIPACK_C_API_VERSION).
C_API_VERSION = 4

# The library's file name on this system, and the names it may have beside the
# package (a wheel holds the first): macOS puts the version before the suffix.
if sys.platform == "win32":
    SONAME = "libfdipack.dll"
    _BESIDE = ["libfdipack.dll"]
elif sys.platform == "darwin":
    SONAME = "libfdipack.1.dylib"
    _BESIDE = ["libfdipack.1.dylib", "libfdipack.*.dylib", "libfdipack.dylib"]
else:
    SONAME = "libfdipack.so.1"
    _BESIDE = ["libfdipack.so.1", "libfdipack.so"]

c_size_p = ctypes.POINTER(ctypes.c_size_t)


class Format(ctypes.Structure):
    _fields_ = [("version", ctypes.c_int32), ("byte_order", ctypes.c_int32)]


class Properties(ctypes.Structure):
    _fields_ = [
        ("version", ctypes.c_int32),
        ("byte_order", ctypes.c_int32),
        ("block_size", ctypes.c_uint64),
        ("block_count", ctypes.c_uint64),
        ("granularity", ctypes.c_int32),
        ("reserved", ctypes.c_uint32),
    ]


class BlockRecord(ctypes.Structure):
    _fields_ = [("id", ctypes.c_uint16), ("data", ctypes.c_void_p), ("size", ctypes.c_size_t)]


class JoinedBlockRecord(ctypes.Structure):
    _fields_ = [
        ("id", ctypes.c_uint16),
        ("reserved", ctypes.c_uint16 * 3),
        ("offset", ctypes.c_uint64),
        ("size", ctypes.c_uint64),
    ]


class SalvagedBlockRecord(ctypes.Structure):
    _fields_ = [
        ("id", ctypes.c_uint16),
        ("reserved", ctypes.c_uint16),
        ("status", ctypes.c_int32),
        ("found_without_map", ctypes.c_int32),
        ("lost_count", ctypes.c_uint32),
        ("data", ctypes.c_void_p),
        ("size", ctypes.c_size_t),
    ]


class LostRangeRecord(ctypes.Structure):
    _fields_ = [("start", ctypes.c_uint64), ("end", ctypes.c_uint64), ("reason", ctypes.c_char_p)]


class UnusableRecordRecord(ctypes.Structure):
    _fields_ = [
        ("record", ctypes.c_uint64),
        ("id", ctypes.c_uint16),
        ("reserved", ctypes.c_uint16 * 3),
        ("reason", ctypes.c_char_p),
    ]


class ElementRecord(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_uint32),
        ("id", ctypes.c_uint32),
        ("form", ctypes.c_int32),
        ("looks_up", ctypes.c_int32),
        ("size", ctypes.c_uint64),
        ("unit_count", ctypes.c_uint64),
        ("table_count", ctypes.c_uint64),
        ("instance_count", ctypes.c_uint64),
        ("instance_size", ctypes.c_uint64),
        ("current_instance", ctypes.c_uint64),
        ("record_size", ctypes.c_uint64),
        ("fault", ctypes.c_char_p),
    ]


class ElementUnitRecord(ctypes.Structure):
    _fields_ = [
        ("role", ctypes.c_int32),
        ("reserved", ctypes.c_uint32),
        ("flash_block", ctypes.c_uint64),
        ("header_offset", ctypes.c_uint64),
        ("data_offset", ctypes.c_uint64),
        ("size", ctypes.c_uint64),
    ]


class FragmentRecord(ctypes.Structure):
    _fields_ = [("data", ctypes.c_void_p), ("size", ctypes.c_size_t)]


class ElementToWriteRecord(ctypes.Structure):
    _fields_ = [
        ("type", ctypes.c_uint32),
        ("id", ctypes.c_uint32),
        ("form", ctypes.c_int32),
        ("reserved", ctypes.c_uint32),
        ("data", ctypes.c_void_p),
        ("size", ctypes.c_size_t),
        ("fragments", ctypes.POINTER(FragmentRecord)),
        ("fragment_count", ctypes.c_size_t),
    ]


class FindingRecord(ctypes.Structure):
    _fields_ = [
        ("severity", ctypes.c_int32),
        ("reserved", ctypes.c_uint32),
        ("offset", ctypes.c_int64),
        ("check", ctypes.c_char_p),
        ("message", ctypes.c_char_p),
    ]


class FormatCandidateRecord(ctypes.Structure):
    _fields_ = [
        ("format", Format),
        ("opens", ctypes.c_int32),
        ("unit_headers", ctypes.c_int64),
        ("implausible_unit_headers", ctypes.c_int64),
        ("failure_code", ctypes.c_uint32),
        ("failure", ctypes.c_char_p),
    ]


class _Opaque(ctypes.Structure):
    pass


ErrorPtr = ctypes.POINTER(_Opaque)
ImagePtr = ctypes.POINTER(_Opaque)
CodeplugPtr = ctypes.POINTER(_Opaque)
SalvagePtr = ctypes.POINTER(_Opaque)
ElementsPtr = ctypes.POINTER(_Opaque)
FindingsPtr = ctypes.POINTER(_Opaque)
BufferPtr = ctypes.POINTER(_Opaque)
DetectionPtr = ctypes.POINTER(_Opaque)

# The structs of fdipack_c.h by their C names, for the test that holds the two
# side by side.
STRUCTS: Dict[str, "type[ctypes.Structure]"] = {
    "fdipack_format": Format,
    "fdipack_properties": Properties,
    "fdipack_block": BlockRecord,
    "fdipack_joined_block": JoinedBlockRecord,
    "fdipack_salvaged_block": SalvagedBlockRecord,
    "fdipack_lost_range": LostRangeRecord,
    "fdipack_unusable_record": UnusableRecordRecord,
    "fdipack_element": ElementRecord,
    "fdipack_element_unit": ElementUnitRecord,
    "fdipack_fragment": FragmentRecord,
    "fdipack_element_to_write": ElementToWriteRecord,
    "fdipack_finding": FindingRecord,
    "fdipack_format_candidate": FormatCandidateRecord,
}

# name: (result type, argument types)
_PROTOTYPES = {
    "fdipack_version": (ctypes.c_char_p, []),
    "fdipack_version_number": (ctypes.c_uint32, []),
    "fdipack_c_api_version": (ctypes.c_int32, []),
    "fdipack_error_id": (ctypes.c_char_p, [ErrorPtr]),
    "fdipack_error_message": (ctypes.c_char_p, [ErrorPtr]),
    "fdipack_error_code": (ctypes.c_uint32, [ErrorPtr]),
    "fdipack_error_status": (ctypes.c_int32, [ErrorPtr]),
    "fdipack_error_free": (None, [ErrorPtr]),
    "fdipack_status_name": (ctypes.c_char_p, [ctypes.c_int32]),
    "fdipack_open": (
        ctypes.c_int32,
        [ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(Format), ctypes.POINTER(ImagePtr), ctypes.POINTER(ErrorPtr)],
    ),
    "fdipack_create": (
        ctypes.c_int32,
        [ctypes.c_uint64, ctypes.c_uint64, ctypes.c_uint64, ctypes.POINTER(Format), ctypes.POINTER(ImagePtr),
         ctypes.POINTER(ErrorPtr)],
    ),
    "fdipack_image_free": (None, [ImagePtr]),
    "fdipack_buffer_new": (ctypes.c_int32, [ctypes.c_size_t, ctypes.POINTER(BufferPtr), ctypes.POINTER(ErrorPtr)]),
    "fdipack_buffer_data": (ctypes.c_void_p, [BufferPtr]),
    "fdipack_buffer_size": (ctypes.c_size_t, [BufferPtr]),
    "fdipack_buffer_free": (None, [BufferPtr]),
    "fdipack_open_buffer": (
        ctypes.c_int32, [BufferPtr, ctypes.POINTER(Format), ctypes.POINTER(ImagePtr), ctypes.POINTER(ErrorPtr)]),
    "fdipack_detect": (
        ctypes.c_int32, [ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(DetectionPtr), ctypes.POINTER(ErrorPtr)]),
    "fdipack_detection_count": (ctypes.c_size_t, [DetectionPtr]),
    "fdipack_detection_candidate": (
        ctypes.c_int32,
        [DetectionPtr, ctypes.c_size_t, ctypes.POINTER(FormatCandidateRecord), ctypes.POINTER(ErrorPtr)]),
    "fdipack_detection_chosen": (ctypes.c_int32, [DetectionPtr, ctypes.POINTER(Format), ctypes.POINTER(ErrorPtr)]),
    "fdipack_detection_how": (ctypes.c_char_p, [DetectionPtr]),
    "fdipack_detection_free": (None, [DetectionPtr]),
    "fdipack_image_properties": (ctypes.c_int32, [ImagePtr, ctypes.POINTER(Properties), ctypes.POINTER(ErrorPtr)]),
    "fdipack_image_view": (
        ctypes.c_int32, [ImagePtr, ctypes.POINTER(ctypes.c_void_p), c_size_p, ctypes.POINTER(ErrorPtr)]),
    "fdipack_image_copy": (
        ctypes.c_int32, [ImagePtr, ctypes.c_void_p, ctypes.c_size_t, c_size_p, ctypes.POINTER(ErrorPtr)]),
    "fdipack_image_low_space_block": (
        ctypes.c_int32, [ImagePtr, ctypes.POINTER(ctypes.c_int64), ctypes.POINTER(ErrorPtr)]),
    "fdipack_codeplug_read": (ctypes.c_int32, [ImagePtr, ctypes.POINTER(CodeplugPtr), ctypes.POINTER(ErrorPtr)]),
    "fdipack_codeplug_count": (ctypes.c_size_t, [CodeplugPtr]),
    "fdipack_codeplug_block": (
        ctypes.c_int32, [CodeplugPtr, ctypes.c_size_t, ctypes.POINTER(BlockRecord), ctypes.POINTER(ErrorPtr)]),
    "fdipack_codeplug_blocks": (
        ctypes.c_int32, [CodeplugPtr, ctypes.POINTER(BlockRecord), ctypes.c_size_t, ctypes.POINTER(ErrorPtr)]),
    "fdipack_codeplug_free": (None, [CodeplugPtr]),
    "fdipack_codeplug_write": (
        ctypes.c_int32,
        [ImagePtr, ctypes.POINTER(BlockRecord), ctypes.c_size_t, ctypes.c_uint64, ctypes.POINTER(ErrorPtr)],
    ),
    "fdipack_codeplug_read_joined": (
        ctypes.c_int32,
        [ImagePtr, ctypes.c_void_p, ctypes.c_size_t, ctypes.POINTER(JoinedBlockRecord), ctypes.c_size_t, c_size_p,
         c_size_p, ctypes.POINTER(ErrorPtr)],
    ),
    "fdipack_salvage_codeplug": (ctypes.c_int32, [ImagePtr, ctypes.POINTER(SalvagePtr), ctypes.POINTER(ErrorPtr)]),
    "fdipack_salvage_count": (ctypes.c_size_t, [SalvagePtr]),
    "fdipack_salvage_block": (
        ctypes.c_int32, [SalvagePtr, ctypes.c_size_t, ctypes.POINTER(SalvagedBlockRecord), ctypes.POINTER(ErrorPtr)]),
    "fdipack_salvage_lost_range": (
        ctypes.c_int32,
        [SalvagePtr, ctypes.c_size_t, ctypes.c_size_t, ctypes.POINTER(LostRangeRecord), ctypes.POINTER(ErrorPtr)],
    ),
    "fdipack_salvage_unusable_record_count": (ctypes.c_size_t, [SalvagePtr]),
    "fdipack_salvage_unusable_record": (
        ctypes.c_int32,
        [SalvagePtr, ctypes.c_size_t, ctypes.POINTER(UnusableRecordRecord), ctypes.POINTER(ErrorPtr)],
    ),
    "fdipack_salvage_map_problem": (ctypes.c_char_p, [SalvagePtr]),
    "fdipack_salvage_free": (None, [SalvagePtr]),
    "fdipack_image_elements": (ctypes.c_int32, [ImagePtr, ctypes.POINTER(ElementsPtr), ctypes.POINTER(ErrorPtr)]),
    "fdipack_elements_count": (ctypes.c_size_t, [ElementsPtr]),
    "fdipack_elements_entry": (
        ctypes.c_int32, [ElementsPtr, ctypes.c_size_t, ctypes.POINTER(ElementRecord), ctypes.POINTER(ErrorPtr)]),
    "fdipack_elements_unit": (
        ctypes.c_int32,
        [ElementsPtr, ctypes.c_size_t, ctypes.c_size_t, ctypes.POINTER(ElementUnitRecord), ctypes.POINTER(ErrorPtr)],
    ),
    "fdipack_elements_fragment_sizes": (
        ctypes.c_int32,
        [ElementsPtr, ctypes.c_size_t, ctypes.c_size_t, ctypes.POINTER(ctypes.POINTER(ctypes.c_uint64)), c_size_p,
         ctypes.POINTER(ErrorPtr)],
    ),
    "fdipack_elements_free": (None, [ElementsPtr]),
    "fdipack_image_verify": (ctypes.c_int32, [ImagePtr, ctypes.POINTER(FindingsPtr), ctypes.POINTER(ErrorPtr)]),
    "fdipack_findings_count": (ctypes.c_size_t, [FindingsPtr]),
    "fdipack_findings_entry": (
        ctypes.c_int32, [FindingsPtr, ctypes.c_size_t, ctypes.POINTER(FindingRecord), ctypes.POINTER(ErrorPtr)]),
    "fdipack_findings_free": (None, [FindingsPtr]),
    "fdipack_element_read": (
        ctypes.c_int32,
        [ImagePtr, ctypes.c_uint32, ctypes.c_uint32, ctypes.c_void_p, ctypes.c_size_t, c_size_p,
         ctypes.POINTER(ErrorPtr)],
    ),
    "fdipack_element_write": (
        ctypes.c_int32, [ImagePtr, ctypes.POINTER(ElementToWriteRecord), ctypes.POINTER(ErrorPtr)]),
    "fdipack_elements_write": (
        ctypes.c_int32,
        [ImagePtr, ctypes.POINTER(ElementToWriteRecord), ctypes.c_size_t, ctypes.POINTER(ErrorPtr)]),
}


def _candidates() -> List[Tuple[str, str]]:
    """(where, path or name) in the order they are tried."""
    found: List[Tuple[str, str]] = []
    explicit = os.environ.get("FDIPACK_LIBRARY")
    if explicit:
        found.append(("FDIPACK_LIBRARY", explicit))
    beside = Path(__file__).resolve().parent
    matches = [path for pattern in _BESIDE for path in sorted(beside.glob(pattern))]
    if matches:
        found.append(("beside the package", str(matches[0])))
    found.append(("the system's library path", SONAME))
    system = ctypes.util.find_library("fdipack")
    if system and system != SONAME:
        found.append(("the system's library path", system))
    return found


def _load() -> ctypes.CDLL:
    tried: List[str] = []
    explicit = os.environ.get("FDIPACK_LIBRARY")
    for where, name in _candidates():
        try:
            library = ctypes.CDLL(name)
        except OSError as e:
            tried.append(f"{where}: {e}")
            if where == "FDIPACK_LIBRARY":
                break  # a path named explicitly is the one wanted
            continue
        _declare(library, name)
        return library
    hint = (
        "check the path in FDIPACK_LIBRARY"
        if explicit
        else "install the package from the source tree (pip install ./python, which builds the library into it), "
        "install the fdipack shared library (a build with -DBUILD_SHARED_LIBS=ON, then cmake --install) "
        f"where the dynamic loader finds it, or set FDIPACK_LIBRARY to the path of {SONAME}"
    )
    raise ImportError(f"fdipack: cannot load {SONAME}; {hint}. Tried: " + "; ".join(tried))


def _declare(library: ctypes.CDLL, name: str) -> None:
    try:
        for function, (restype, argtypes) in _PROTOTYPES.items():
            f = getattr(library, function)
            f.restype = restype
            f.argtypes = argtypes
    except AttributeError as e:
        raise ImportError(f"fdipack: {name} lacks the C interface: {e}") from None
    version = library.fdipack_c_api_version()
    if version < C_API_VERSION:
        raise ImportError(
            f"fdipack: {name} has C interface version {version}, this package needs {C_API_VERSION} or later")


lib = _load()


def library_version() -> str:
    version: bytes = lib.fdipack_version()
    return version.decode()

