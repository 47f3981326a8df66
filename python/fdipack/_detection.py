"""Format detection from an image's bytes, and opening a file in a buffer the
library allocates, so that its bytes are read once and never copied."""
from __future__ import annotations

import ctypes
import os
from builtins import open as builtins_open
from dataclasses import dataclass
from typing import Any, List, Optional

from . import errors
from ._library import BufferPtr, DetectionPtr, ErrorPtr, Format, FormatCandidateRecord, ImagePtr, lib

_FORMAT_NAMES = {(2, 0): "v2le", (2, 1): "v2be", (5, 0): "v5le", (5, 1): "v5be"}


def _name_of(record: Format) -> str:
    return _FORMAT_NAMES[(record.version, record.byte_order)]


@dataclass(frozen=True)
class FormatCandidate:
    """One format tried on an image: whether it opens and, when it does, how
    many of its unit headers make sense in it; when it does not, why
    ("RD4005_FDI_FDIFailure: ...") and the library's error code."""
    format: str
    opens: bool
    unit_headers: int = 0
    implausible_unit_headers: int = 0
    failure: str = ""
    failure_code: int = 0


@dataclass(frozen=True)
class Detection:
    """The format chosen (None when none is) and how, or the exception that
    fdipack.open would raise; every format tried."""
    format: Optional[str]
    how: str
    refusal: Optional[errors.Error]
    candidates: List[FormatCandidate]


def _error_of(status: int, error: Any) -> errors.Error:
    failure = errors.error_for(status, lib.fdipack_error_id(error).decode(),
                               lib.fdipack_error_message(error).decode(errors="replace"),
                               lib.fdipack_error_code(error))
    lib.fdipack_error_free(error)
    return failure


def _checked(status: int, error: Any) -> None:
    if status != errors.OK:
        raise _error_of(status, error)


def detect(data: bytes) -> Detection:
    """Which format ``data`` (bytes or another buffer) is in, read in place."""
    raw = bytes(memoryview(data)) if type(data) is not bytes else data
    detection = DetectionPtr()
    error = ErrorPtr()
    _checked(lib.fdipack_detect(raw, len(raw), ctypes.byref(detection), ctypes.byref(error)), error)
    try:
        candidates = []
        record = FormatCandidateRecord()
        for index in range(lib.fdipack_detection_count(detection)):
            _checked(lib.fdipack_detection_candidate(detection, index, ctypes.byref(record), ctypes.byref(error)),
                     error)
            candidates.append(FormatCandidate(_name_of(record.format), bool(record.opens), record.unit_headers,
                                              record.implausible_unit_headers, (record.failure or b"").decode(),
                                              record.failure_code))
        chosen = Format()
        status = lib.fdipack_detection_chosen(detection, ctypes.byref(chosen), ctypes.byref(error))
        how = lib.fdipack_detection_how(detection).decode()
        if status == errors.OK:
            return Detection(_name_of(chosen), how, None, candidates)
        return Detection(None, how, _error_of(status, error), candidates)
    finally:
        lib.fdipack_detection_free(detection)


def open_file(path: str, wanted: Optional[Format]) -> Optional[Any]:
    """The image handle of the file at ``path``, read into a buffer of the
    library's that the image then takes over; None when the file's size
    changed while it was read (the caller reads it as bytes instead)."""
    with builtins_open(path, "rb", buffering=0) as file:
        size = os.fstat(file.fileno()).st_size
        if size == 0:
            return None
        buffer = BufferPtr()
        error = ErrorPtr()
        _checked(lib.fdipack_buffer_new(size, ctypes.byref(buffer), ctypes.byref(error)), error)
        try:
            view = memoryview((ctypes.c_ubyte * size).from_address(lib.fdipack_buffer_data(buffer))).cast("B")
            done = 0
            while done < size:
                got = file.readinto(view[done:])
                if not got:
                    break
                done += got
            if done != size or file.read(1):
                lib.fdipack_buffer_free(buffer)
                return None
        except BaseException:
            lib.fdipack_buffer_free(buffer)
            raise
    image = ImagePtr()
    # The buffer is handed over whatever the outcome.
    _checked(lib.fdipack_open_buffer(buffer, wanted, ctypes.byref(image), ctypes.byref(error)), error)
    return image
