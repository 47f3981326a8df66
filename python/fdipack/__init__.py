"""fdipack: FDI flash images and codeplug packing.

    import fdipack
    with fdipack.open("radio.img") as image:          # format detected
        blocks = image.codeplug()                     # [Block(id, data), ...]
    with fdipack.create(block_count=8, format="v5le") as blank:
        blank.write_codeplug(blocks)
        flash = bytes(blank)

Failures raise fdipack.Error (or one of its subclasses) with the library's
error identifier and message. ``from fdipack import *`` leaves out ``open``,
which would hide the built-in; call it as ``fdipack.open``.
"""
from ._image import (ELEMENT_FORMS, FORMATS, Block, Element, ElementUnit, Finding, Image, LostRange, Salvage,
                     SalvagedBlock, UnusableRecord, create, open)
from ._detection import Detection, FormatCandidate, detect
from ._library import library_version
from .errors import (AlreadyExists, CodeplugError, CodeplugSizeError, ElementError, Error, FlashFull, InvalidArgument,
                     InvalidImage, OutOfMemory, Reclaiming)

from ._version import VERSION as __version__

__all__ = [
    "ELEMENT_FORMS", "FORMATS", "Block", "Image", "Salvage", "SalvagedBlock", "LostRange", "UnusableRecord", "Element",
    "ElementUnit", "Finding", "create",
    "library_version",
    "detect", "Detection", "FormatCandidate",
    "Error", "InvalidImage", "OutOfMemory", "FlashFull", "CodeplugError", "CodeplugSizeError", "InvalidArgument",
    "ElementError", "Reclaiming", "AlreadyExists",
]
