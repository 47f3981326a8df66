"""Images and codeplug blocks over the C interface."""
from __future__ import annotations

import ctypes
import itertools
import struct
from dataclasses import dataclass, field
from types import TracebackType
from typing import Any, Iterable, List, NamedTuple, Optional, Tuple, Type, Union

from . import errors
from ._library import (BlockRecord, CodeplugPtr, ElementRecord, ElementsPtr, ElementToWriteRecord, ElementUnitRecord,
                       ErrorPtr, Format, FragmentRecord, ImagePtr, LostRangeRecord, Properties, SalvagedBlockRecord,
                       SalvagePtr, UnusableRecordRecord, lib)

BytesLike = Union[bytes, bytearray, memoryview]

FORMATS = {"v2le": (2, 0), "v2be": (2, 1), "v5le": (5, 0), "v5be": (5, 1)}
# How an element is stored (FDIPACK_ELEMENT_SINGLE_INSTANCE, ...).
ELEMENT_FORMS = {"single-instance": 0, "multi-instance": 1, "fragmented": 2}
_FORMAT_NAMES = {value: name for name, value in FORMATS.items()}

# One fdipack_block as the C compiler lays it out: id, data pointer, size.
_RECORD = struct.Struct("@HPN")
assert _RECORD.size == ctypes.sizeof(BlockRecord)


def _name_of(block_id: int) -> str:
    """A block id as its two letters ("RT"), or as hex ("0x2F2E") when it is not
    two ASCII letters or digits."""
    letters = bytes((block_id & 0xFF, block_id >> 8))
    if letters.isalnum() and letters.isascii():
        return letters.decode()
    return f"0x{block_id:04X}"


class Block(NamedTuple):
    """One codeplug block: its id (two letters, the first the low byte) and bytes."""

    id: int
    data: bytes

    @property
    def name(self) -> str:
        """The id as its two letters ("RT"), or as hex ("0x2F2E") when it is not two
        ASCII letters or digits."""
        return _name_of(self.id)

    @staticmethod
    def id_of(name: str) -> int:
        """The id of a two-letter name: id_of("RT") == 0x5452."""
        raw = name.encode("ascii")
        if len(raw) != 2:
            raise errors.invalid_argument(f"block name {name!r}: not two characters")
        return raw[0] | raw[1] << 8


@dataclass(frozen=True)
class LostRange:
    """Bytes [start, end) of a salvaged block that are lost, and why; start == end
    when the length of what is lost is not known."""

    start: int
    end: int
    reason: str


@dataclass(frozen=True)
class SalvagedBlock:
    """One block of a salvage: ``status`` "intact", "partial" or "lost"; ``data``
    the whole block, its lost bytes 0xFF."""

    id: int
    status: str
    found_without_map: bool
    data: bytes
    lost: List[LostRange] = field(default_factory=list)

    @property
    def name(self) -> str:
        return _name_of(self.id)


@dataclass(frozen=True)
class UnusableRecord:
    """A codeplug map record that cannot be used: its position from 1, the block
    id it names, and why."""

    record: int
    id: int
    reason: str


@dataclass(frozen=True)
class Salvage:
    """What is left of a codeplug: its blocks in codeplug order, the map records
    that cannot be used, and why the map cannot be used at all ("" when it can)."""

    blocks: List[SalvagedBlock]
    unusable_records: List[UnusableRecord]
    map_problem: str


_SALVAGE_STATUS = {0: "intact", 1: "partial", 2: "lost"}

_ELEMENT_FORMS = {0: "single-instance", 1: "multi-instance", 2: "fragmented"}
_UNIT_ROLES = {0: "data", 1: "group-table", 2: "sequence-table", 3: "fragment"}


@dataclass(frozen=True)
class ElementUnit:
    """One unit of an element: ``role`` "data", "group-table", "sequence-table" or
    "fragment"; offsets in bytes from the start of the image."""

    role: str
    flash_block: int
    header_offset: int
    data_offset: int
    size: int


@dataclass(frozen=True)
class Element:
    """One element of the image as the look-up sees it. ``form`` is
    "single-instance", "multi-instance" or "fragmented"; ``fault`` is None when it
    looks up, else why not. A multi-instance element has its record's layout
    (sizes in bytes), a fragmented one the sizes of the fragments each of its
    sequence tables names."""

    type: int
    id: int
    form: str
    size: int
    units: List[ElementUnit]
    fault: Optional[str] = None
    instance_count: int = 0
    instance_size: int = 0
    current_instance: int = 0
    record_size: int = 0
    fragment_sizes: List[List[int]] = field(default_factory=list)


def _raise_failure(status: int, error: Any) -> None:
    if error:
        failure = errors.error_for(status, lib.fdipack_error_id(error).decode(),
                                   lib.fdipack_error_message(error).decode(errors="replace"),
                                   lib.fdipack_error_code(error))
        lib.fdipack_error_free(error)
    else:
        failure = errors.error_for(status, "RD4999_FDI_DotFXException", "failed without an error object", 0)
    raise failure


def _call(function: Any, *args: Any) -> None:
    """Calls a function of the C interface that can fail; raises its error."""
    error = ErrorPtr()
    status = function(*args, ctypes.byref(error))
    if status != errors.OK:
        _raise_failure(status, error)


def _format_of(name: Optional[str]) -> Optional[Format]:
    if name is None:
        return None
    try:
        version, byte_order = FORMATS[name]
    except (KeyError, TypeError):
        raise errors.invalid_argument(
            f"format {name!r}: not one of {', '.join(FORMATS)}") from None
    return Format(version, byte_order)


def _pointer_of(data: bytes) -> int:
    """The address of a bytes object's contents (no copy)."""
    return ctypes.cast(ctypes.c_char_p(data), ctypes.c_void_p).value or 0


def _contents_offset() -> Optional[int]:
    """Where CPython keeps a bytes object's contents, from the object's address:
    found and checked here, so that writing a codeplug in need not make a ctypes
    object per block. None where the layout differs."""
    offset = bytes.__basicsize__ - 1
    probes = [b"fdipack", bytes(range(200))]
    if all(_pointer_of(p) == id(p) + offset for p in probes):
        return offset
    return None


_CONTENTS_OFFSET = _contents_offset()


class Image:
    """One flash image, held by the library. Use it in a ``with`` block, or call
    ``close()``, to release it; ``bytes(image)`` gives its bytes."""

    def __init__(self, handle: Any) -> None:
        self._handle: Any = handle
        properties = Properties()
        _call(lib.fdipack_image_properties, handle, ctypes.byref(properties))
        self._properties = properties

    # --- lifetime ---------------------------------------------------------------
    def close(self) -> None:
        """Releases the image; closing twice is harmless."""
        handle, self._handle = self._handle, None
        if handle:
            lib.fdipack_image_free(handle)

    def __enter__(self) -> "Image":
        return self

    def __exit__(self, kind: Optional[Type[BaseException]], value: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> None:
        self.close()

    def __del__(self) -> None:
        self.close()

    def _live(self) -> Any:
        if not self._handle:
            raise ValueError("the image is closed")
        return self._handle

    # --- properties ---------------------------------------------------------------
    @property
    def version(self) -> int:
        """The format version, 2 or 5."""
        return int(self._properties.version)

    @property
    def byte_order(self) -> str:
        """"little" or "big", as int.from_bytes names them."""
        return "big" if self._properties.byte_order == 1 else "little"

    @property
    def format(self) -> str:
        """"v2le", "v2be", "v5le" or "v5be"."""
        return _FORMAT_NAMES[(self.version, int(self._properties.byte_order))]

    @property
    def block_size(self) -> int:
        """Bytes per flash block: 65536 or 131072 for an opened image."""
        return int(self._properties.block_size)

    @property
    def block_count(self) -> int:
        return int(self._properties.block_count)

    @property
    def granularity(self) -> int:
        """Bytes per unit granule: 32 or 128 for an opened image."""
        return int(self._properties.granularity)

    def __repr__(self) -> str:
        state = "" if self._handle else ", closed"
        return (f"<fdipack.Image {self.format}, {self.block_count} blocks of {self.block_size} bytes, "
                f"granularity {self.granularity}{state}>")

    # --- bytes ------------------------------------------------------------------------
    def __bytes__(self) -> bytes:
        data = ctypes.c_void_p()
        size = ctypes.c_size_t()
        _call(lib.fdipack_image_view, self._live(), ctypes.byref(data), ctypes.byref(size))
        return ctypes.string_at(data.value or 0, size.value)

    def low_space_block(self) -> Optional[int]:
        """The index of the first flash block with less than 40 % free space, or None."""
        block = ctypes.c_int64()
        _call(lib.fdipack_image_low_space_block, self._live(), ctypes.byref(block))
        return None if block.value < 0 else block.value

    # --- the codeplug ---------------------------------------------------------------------
    def codeplug(self) -> List[Block]:
        """The codeplug's blocks in stored order (the blocks of one codeplug unit first)."""
        codeplug = CodeplugPtr()
        _call(lib.fdipack_codeplug_read, self._live(), ctypes.byref(codeplug))
        try:
            count = lib.fdipack_codeplug_count(codeplug)
            records = (BlockRecord * count)()
            _call(lib.fdipack_codeplug_blocks, codeplug, records, count)
            string_at = ctypes.string_at
            new = tuple.__new__
            return [new(Block, (block_id, string_at(data, size)))
                    for block_id, data, size in _RECORD.iter_unpack(records)]
        finally:
            lib.fdipack_codeplug_free(codeplug)

    def salvage(self) -> Salvage:
        """What is left of a damaged codeplug: every block the library can vouch for,
        byte for byte, and of every other byte why it is lost. Only reads the image;
        damage gives a result, not an error."""
        salvage = SalvagePtr()
        _call(lib.fdipack_salvage_codeplug, self._live(), ctypes.byref(salvage))
        try:
            blocks = []
            record = SalvagedBlockRecord()
            lost = LostRangeRecord()
            for index in range(lib.fdipack_salvage_count(salvage)):
                _call(lib.fdipack_salvage_block, salvage, index, ctypes.byref(record))
                ranges = []
                for r in range(record.lost_count):
                    _call(lib.fdipack_salvage_lost_range, salvage, index, r, ctypes.byref(lost))
                    ranges.append(LostRange(lost.start, lost.end, lost.reason.decode(errors="replace")))
                blocks.append(SalvagedBlock(record.id, _SALVAGE_STATUS[record.status], bool(record.found_without_map),
                                            ctypes.string_at(record.data or 0, record.size), ranges))
            unusable = []
            entry = UnusableRecordRecord()
            for index in range(lib.fdipack_salvage_unusable_record_count(salvage)):
                _call(lib.fdipack_salvage_unusable_record, salvage, index, ctypes.byref(entry))
                unusable.append(UnusableRecord(entry.record, entry.id, entry.reason.decode(errors="replace")))
            problem = lib.fdipack_salvage_map_problem(salvage).decode(errors="replace")
            return Salvage(blocks, unusable, problem)
        finally:
            lib.fdipack_salvage_free(salvage)

    # --- every element ------------------------------------------------------------------
    def elements(self) -> List[Element]:
        """Every element of every type, in order of type and id; one that does not
        look up is listed with the reason. Only reads the image."""
        elements = ElementsPtr()
        _call(lib.fdipack_image_elements, self._live(), ctypes.byref(elements))
        try:
            listed = []
            entry = ElementRecord()
            unit = ElementUnitRecord()
            sizes = ctypes.POINTER(ctypes.c_uint64)()
            count = ctypes.c_size_t()
            for index in range(lib.fdipack_elements_count(elements)):
                _call(lib.fdipack_elements_entry, elements, index, ctypes.byref(entry))
                units = []
                for u in range(entry.unit_count):
                    _call(lib.fdipack_elements_unit, elements, index, u, ctypes.byref(unit))
                    units.append(ElementUnit(_UNIT_ROLES[unit.role], unit.flash_block, unit.header_offset,
                                             unit.data_offset, unit.size))
                tables = []
                for t in range(entry.table_count):
                    _call(lib.fdipack_elements_fragment_sizes, elements, index, t, ctypes.byref(sizes),
                          ctypes.byref(count))
                    tables.append([sizes[k] for k in range(count.value)])
                listed.append(Element(entry.type, entry.id, _ELEMENT_FORMS[entry.form], entry.size, units,
                                      None if entry.looks_up else entry.fault.decode(errors="replace"),
                                      entry.instance_count, entry.instance_size, entry.current_instance,
                                      entry.record_size, tables))
            return listed
        finally:
            lib.fdipack_elements_free(elements)

    def read_element(self, type: int, id: int) -> bytes:  # noqa: A002 - the format's own words
        """The bytes of element (type, id) as its read-back gives them. Raises
        ElementError when it does not look up, Reclaiming while it is being written."""
        for name, value, top in (("type", type, 15), ("id", id, 0xFFFF)):
            if not isinstance(value, int) or isinstance(value, bool):
                raise TypeError(f"{name}: an int, not {value.__class__.__name__}")
            if not 0 <= value <= top:
                raise errors.invalid_argument(f"{name} {value}: not 0 to {top}")
        handle = self._live()
        size = ctypes.c_size_t()
        # The first call sizes the buffer; a failure is raised by the second, which meets it again.
        lib.fdipack_element_read(handle, type, id, None, 0, ctypes.byref(size), None)
        buffer = ctypes.create_string_buffer(max(size.value, 1))
        _call(lib.fdipack_element_read, handle, type, id, buffer, size.value, ctypes.byref(size))
        return buffer.raw[:size.value]

    def write_codeplug(self, blocks: Iterable[Union[Block, Tuple[Union[int, str], BytesLike]]],
                       codeplug_size: Optional[int] = None) -> None:
        """Writes the blocks in as the image's codeplug, all or nothing: a failed write
        leaves the image as it was.

        A block is a Block or an (id, data) pair, the id an int or a two-letter
        name. ``codeplug_size`` spreads the codeplug units over the flash blocks
        (codeplug_size / (block_count - 1) data bytes each); by default the total of
        the blocks' sizes. An empty list raises InvalidArgument; two blocks of one id
        that would be stored next to each other raise CodeplugError.
        """
        handle = self._live()
        ids: List[int] = []
        datas: List[bytes] = []
        for block_id, data in blocks:
            if isinstance(block_id, str):
                block_id = Block.id_of(block_id)
            if not 0 <= block_id <= 0xFFFF:
                raise errors.invalid_argument(f"block id {block_id}: not a 16-bit value")
            ids.append(block_id)
            datas.append(data if type(data) is bytes else bytes(data))
        sizes = [len(data) for data in datas]
        if codeplug_size is None:
            codeplug_size = sum(sizes)
        if not 0 <= codeplug_size < 1 << 64:
            raise errors.invalid_argument(f"codeplug size {codeplug_size}: not an unsigned 64-bit value")
        # The records point into the bytes objects, which `datas` keeps alive.
        if _CONTENTS_OFFSET is not None:
            pointers = [id(data) + _CONTENTS_OFFSET for data in datas]
        else:
            pointers = [_pointer_of(data) for data in datas]
        flat = itertools.chain.from_iterable(zip(ids, pointers, sizes))
        records = (BlockRecord * len(ids))()
        struct.pack_into("@" + "HPN" * len(ids), records, 0, *flat)
        _call(lib.fdipack_codeplug_write, handle, records, len(ids), codeplug_size)

    def write_element(self, type: int, id: int, data: Optional[BytesLike] = None,  # noqa: A002 - the C names
                      form: str = "single-instance", fragments: Optional[Iterable[BytesLike]] = None) -> None:
        """Writes one element of any type (0 to 15) and any free id, all or nothing.

        ``form`` is "single-instance" (``data`` holds its bytes), "multi-instance"
        (``data`` is the unit's whole data, the record first) or "fragmented"
        (``fragments`` in order, no ``data``). Raises AlreadyExists for an id in
        use in the type, FlashFull when there is no room, and Error
        (RD4009_FDI_ElementError) for a layout the form cannot hold; a failed
        write leaves the image as it was.
        """
        handle = self._live()
        if form not in ELEMENT_FORMS:
            raise errors.invalid_argument(f"form {form!r}: not one of {', '.join(ELEMENT_FORMS)}")
        for name, value in (("type", type), ("id", id)):
            if not 0 <= value < 1 << 32:
                raise errors.invalid_argument(f"{name} {value}: not an unsigned 32-bit value")
        fragmented = form == "fragmented"
        if (fragments is None, data is None) != (not fragmented, fragmented):
            raise errors.invalid_argument(f"a {form} element takes " + ("fragments" if fragmented else "data"))
        # The records point into these bytes objects, which stay alive with them.
        datas = [bytes(f) for f in fragments] if fragments is not None else [bytes(data or b"")]
        record = ElementToWriteRecord(type, id, ELEMENT_FORMS[form], 0)
        if fragmented:
            pieces = (FragmentRecord * max(1, len(datas)))()
            for k, piece in enumerate(datas):
                pieces[k].data, pieces[k].size = _pointer_of(piece), len(piece)
            record.fragments, record.fragment_count = pieces, len(datas)
        else:
            record.data, record.size = _pointer_of(datas[0]), len(datas[0])
        _call(lib.fdipack_element_write, handle, ctypes.byref(record))


def open(data: BytesLike, format: Optional[str] = None) -> Image:  # noqa: A001 - the package's entry point
    """Opens a copy of an image's bytes in ``format`` ("v2le", "v2be", "v5le",
    "v5be"), or, when it is None, in the format its unit headers make the most
    plausible. Raises InvalidImage when the bytes do not open."""
    raw = data if type(data) is bytes else bytes(data)
    image = ImagePtr()
    _call(lib.fdipack_open, _pointer_of(raw), len(raw), _format_of(format), ctypes.byref(image))
    return Image(image)


def create(block_count: int = 4, block_size: int = 65536, granularity: int = 32, format: str = "v5le") -> Image:
    """A blank, erased image: every flash block but the last gets a block header.
    The granularity is 32 or 128; another raises InvalidArgument."""
    for name, value in (("block_count", block_count), ("block_size", block_size), ("granularity", granularity)):
        if not 0 <= value < 1 << 64:
            raise errors.invalid_argument(f"{name} {value}: not an unsigned 64-bit value")
    if format is None:
        raise errors.invalid_argument("format: a blank image needs one")
    image = ImagePtr()
    _call(lib.fdipack_create, block_count, block_size, granularity, _format_of(format), ctypes.byref(image))
    return Image(image)
