"""The exceptions of fdipack: one per error identifier a caller may want to catch."""
from __future__ import annotations

from typing import Dict, Type

# The statuses of the C interface (fdipack_status).
OK = 0
INVALID_ARGUMENT = -1
NO_MEMORY = -2


class Error(Exception):
    """A failure the library reports.

    ``error_id`` is the library's identifier ("RD4005_FDI_FDIFailure", ...),
    ``code`` its numeric error code (0 when it carries none), ``status`` the
    status of the C interface, and ``str(error)`` the message with its reason.
    """

    def __init__(self, message: str, error_id: str = "RD4999_FDI_DotFXException", code: int = 0,
                 status: int = -8) -> None:
        super().__init__(message)
        self.message = message
        self.error_id = error_id
        self.code = code
        self.status = status

    def __str__(self) -> str:
        return f"{self.error_id}: {self.message}"

    def __repr__(self) -> str:
        return f"{type(self).__name__}({self.message!r}, error_id={self.error_id!r}, code={self.code:#x})"


class InvalidImage(Error):
    """The bytes are not a valid image in the format (RD4005_FDI_FDIFailure)."""


class OutOfMemory(Error, MemoryError):
    """A working buffer could not be obtained (RD4002_FDI_OutOfRam)."""


class FlashFull(Error):
    """A codeplug unit finds no room in its flash block (RD4004_FDI_FlashFull)."""


class CodeplugError(Error):
    """The codeplug cannot be read, or would not read back (RD4201_FDI_CodeplugFailure)."""


class CodeplugSizeError(CodeplugError):
    """The codeplug size is too large for the image (RD4202_FDI_CodeplugExceedBlockSize)."""


class ElementError(Error):
    """An element does not look up; the message says why (RD4009_FDI_ElementError)."""


class Reclaiming(ElementError):
    """An instance of the element is being written (RD4006_FDI_Reclaiming)."""


class AlreadyExists(Error):
    """An element's id is in use by a valid unit of its type (RD4251_FDI_AlreadyExists)."""


class InvalidArgument(Error, ValueError):
    """An argument the library cannot take: an unknown format, a block id out of range, ..."""


# The exception class of each status a call returns (fdipack_status); any
# other status, FDIPACK_ERROR_FAILURE among them, raises Error.
_BY_STATUS: Dict[int, Type[Error]] = {
    INVALID_ARGUMENT: InvalidArgument,
    NO_MEMORY: OutOfMemory,
    -3: InvalidImage,
    -4: FlashFull,
    -5: CodeplugError,
    -6: CodeplugSizeError,
    -9: AlreadyExists,
    -10: ElementError,
    -11: Reclaiming,
}


def error_for(status: int, error_id: str, message: str, code: int) -> Error:
    """The exception of a failed call, by the status it returned."""
    return _BY_STATUS.get(status, Error)(message, error_id, code, status)


def invalid_argument(message: str) -> InvalidArgument:
    return InvalidArgument(message, status=INVALID_ARGUMENT)
