"""Images and codeplug blocks over the C interface."""
from __future__ import annotations

import ctypes
import itertools
import operator
import os
import struct
import threading
from builtins import open as builtins_open
from contextlib import contextmanager
from dataclasses import dataclass, field
from types import TracebackType
from typing import IO, Any, Dict, Iterable, Iterator, List, NamedTuple, Optional, Tuple, Type, Union

from . import errors
from ._detection import open_file
from ._library import (BlockRecord, ElementRecord, ElementToWriteRecord, ElementUnitRecord,
                       ElementsPtr, ErrorPtr, FindingRecord, FindingsPtr, Format, FragmentRecord,
                       ImagePtr, JoinedBlockRecord, LostRangeRecord, Properties, SalvagePtr,
                       SalvagedBlockRecord, UnusableRecordRecord, lib)

BytesLike = Union[bytes, bytearray, memoryview]
# What fdipack.open takes: the bytes themselves, a path, or a binary file.
Source = Union[BytesLike, str, "os.PathLike[str]", IO[bytes]]

FORMATS = {"v2le": (2, 0), "v2be": (2, 1), "v5le": (5, 0), "v5be": (5, 1)}
# How an element is stored (FDIPACK_ELEMENT_SINGLE_INSTANCE, ...).
ELEMENT_FORMS = {"single-instance": 0, "multi-instance": 1, "fragmented": 2}
_FORMAT_NAMES = {value: name for name, value in FORMATS.items()}

# One fdipack_block as the C compiler lays it out: id, data pointer, size.
_RECORD = struct.Struct("@HPN")
assert _RECORD.size == ctypes.sizeof(BlockRecord)
# One fdipack_joined_block: id, 6 reserved bytes, offset, size.
_JOINED_RECORD = struct.Struct("@H6xQQ")
assert _JOINED_RECORD.size == ctypes.sizeof(JoinedBlockRecord)
# FDIPACK_ERROR_BUFFER_TOO_SMALL: the answer that carries the sizes needed.
_BUFFER_TOO_SMALL = -7


def _type_name(value: object) -> str:
    return type(value).__name__


def _integer(value: object, what: str, expected: str = "an int") -> int:
    """An int argument (or anything with __index__, but not a bool), else a
    TypeError naming it."""
    if type(value) is int:
        return value
    if not isinstance(value, bool) and hasattr(type(value), "__index__"):
        return operator.index(value)  # type: ignore[arg-type]
    raise TypeError(f"{what} must be {expected}, not {_type_name(value)}")


def _unsigned(value: object, what: str, bits: int, expected: str = "an int") -> int:
    number = _integer(value, what, expected)
    if not 0 <= number < 1 << bits:
        raise errors.invalid_argument(f"{what} {number}: not an unsigned {bits}-bit value")
    return number


def _bytes_of(value: object, what: str) -> bytes:
    """The bytes of a bytes-like object (anything with the buffer protocol), else a
    TypeError naming the argument; an int, which bytes() would take as a length,
    is refused."""
    if type(value) is bytes:
        return value
    try:
        view = memoryview(value)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(f"{what} must be bytes-like (bytes, bytearray, memoryview, ...), "
                        f"not {_type_name(value)}") from None
    with view:
        return view.tobytes()


def _block_id(value: object, what: str) -> int:
    """A block id given as an int of 16 bits or as its two-letter name."""
    if isinstance(value, str):
        return Block.id_of(value)
    return _unsigned(value, what, 16, "an int or a two-letter str")


def _name_of(block_id: int) -> str:
    """A block id as its two letters ("RT"), or as hex ("0x2F2E") when it is not
    two ASCII letters or digits."""
    letters = bytes((block_id & 0xFF, block_id >> 8))
    if letters.isalnum() and letters.isascii():
        return letters.decode()
    return f"0x{block_id:04X}"


class _BlockFields(NamedTuple):
    id: int
    data: bytes


class Block(_BlockFields):
    """One codeplug block: its id (two letters, the first the low byte) and bytes.

    ``Block(id, data)`` takes the id as an int of 16 bits or as its two-letter
    name, and the data as any bytes-like object (kept as bytes)."""

    __slots__ = ()

    def __new__(cls, id: Union[int, str], data: BytesLike) -> "Block":  # noqa: A002 - the field's name
        return super().__new__(cls, _block_id(id, "block id"), _bytes_of(data, "block data"))

    @property
    def name(self) -> str:
        """The id as its two letters ("RT"), or as hex ("0x2F2E") when it is not two
        ASCII letters or digits."""
        return _name_of(self.id)

    @staticmethod
    def id_of(name: str) -> int:
        """The id of a two-letter name: id_of("RT") == 0x5452."""
        if not isinstance(name, str):
            raise TypeError(f"block name must be a str, not {_type_name(name)}")
        raw = name.encode("ascii", errors="replace")
        if len(raw) != 2 or not name.isascii():
            raise errors.invalid_argument(f"block name {name!r}: not two ASCII characters")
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

_ELEMENT_FORMS = {value: name for name, value in ELEMENT_FORMS.items()}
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
    if not isinstance(name, str):
        raise TypeError(f"format must be a str ({', '.join(FORMATS)}) or None, not {_type_name(name)}")
    try:
        version, byte_order = FORMATS[name]
    except KeyError:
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


_SEVERITIES = ("error", "warning", "notice")


@dataclass(frozen=True)
class Finding:
    """One finding of verify: ``severity`` is "error", "warning" or "notice",
    ``offset`` the image byte it is about, ``check`` which check found it
    ("unit-header", "look-up", "checksum", "free-space", ...)."""

    severity: str
    check: str
    offset: int
    message: str


class Image:
    """One flash image, held by the library. Use it in a ``with`` block, or call
    ``close()``, to release it; ``bytes(image)`` gives its bytes.

    Images come from fdipack.open and fdipack.create, not from this class. An
    image may be shared between threads: its calls take turns, and close()
    waits for the call in progress."""

    # Set for a real image by _adopt; a failed construction leaves these, so
    # that __del__ has nothing to release.
    _handle: Any = None
    _lock: "threading.RLock"
    _properties: Properties
    # Where the library joins the codeplug's blocks for codeplug(), kept for the
    # next read-out: its bytes and its index, as large as the last codeplug needed.
    _joined: bytearray
    _joined_index: bytearray
    _joined_count = 0  # the blocks of the last read-out

    def __init__(self, *args: object, **kwargs: object) -> None:
        raise TypeError("fdipack.Image cannot be made directly; use fdipack.open(...) or fdipack.create(...)")

    @classmethod
    def _adopt(cls, handle: Any) -> "Image":
        """Takes over a handle the library gave out; frees it if that fails."""
        image = cls.__new__(cls)
        # ctypes lets go of the GIL inside each call, so the library would see
        # two threads on one handle without this.
        image._lock = threading.RLock()
        image._handle = handle
        image._joined = bytearray()
        image._joined_index = bytearray()
        properties = Properties()
        try:
            _call(lib.fdipack_image_properties, handle, ctypes.byref(properties))
        except BaseException:
            image.close()
            raise
        image._properties = properties
        return image

    # --- lifetime ---------------------------------------------------------------
    def close(self) -> None:
        """Releases the image; closing twice is harmless. Waits for a call that
        another thread is making on the image."""
        if self._handle is None:
            return
        with self._lock:
            handle, self._handle = self._handle, None
            self._joined = self._joined_index = bytearray()
            if handle:
                lib.fdipack_image_free(handle)

    def __enter__(self) -> "Image":
        return self

    def __exit__(self, kind: Optional[Type[BaseException]], value: Optional[BaseException],
                 traceback: Optional[TracebackType]) -> None:
        self.close()

    def __del__(self) -> None:
        self.close()

    @contextmanager
    def _using(self) -> Iterator[Any]:
        """The handle, held for this thread alone until the block ends; every call
        into the library on the image goes through here."""
        with self._lock:
            yield self._live()

    def _live(self) -> Any:
        if not self._handle:
            raise ValueError("the image is closed")
        return self._handle

    # --- properties ---------------------------------------------------------------
    def _property(self, name: str) -> int:
        self._live()
        return int(getattr(self._properties, name))

    @property
    def version(self) -> int:
        """The format version, 2 or 5."""
        return self._property("version")

    @property
    def byte_order(self) -> str:
        """"little" or "big", as int.from_bytes names them."""
        return "big" if self._property("byte_order") == 1 else "little"

    @property
    def format(self) -> str:
        """"v2le", "v2be", "v5le" or "v5be"."""
        return _FORMAT_NAMES[(self.version, self._property("byte_order"))]

    @property
    def block_size(self) -> int:
        """Bytes per flash block: 65536 or 131072 for an opened image."""
        return self._property("block_size")

    @property
    def block_count(self) -> int:
        return self._property("block_count")

    @property
    def granularity(self) -> int:
        """Bytes per unit granule: 32 or 128 for an opened image."""
        return self._property("granularity")

    def __repr__(self) -> str:
        if not self._handle:
            return "<fdipack.Image, closed>"
        return (f"<fdipack.Image {self.format}, {self.block_count} blocks of {self.block_size} bytes, "
                f"granularity {self.granularity}>")

    # --- bytes ------------------------------------------------------------------------
    def __bytes__(self) -> bytes:
        data = ctypes.c_void_p()
        size = ctypes.c_size_t()
        with self._using() as handle:
            _call(lib.fdipack_image_view, handle, ctypes.byref(data), ctypes.byref(size))
            return ctypes.string_at(data.value or 0, size.value)

    def low_space_block(self) -> Optional[int]:
        """The index of the first flash block with less than 40 % free space, or None."""
        block = ctypes.c_int64()
        with self._using() as handle:
            _call(lib.fdipack_image_low_space_block, handle, ctypes.byref(block))
        return None if block.value < 0 else block.value

    # --- the codeplug ---------------------------------------------------------------------
    def codeplug(self) -> List[Block]:
        """The codeplug's blocks in stored order (the blocks of one codeplug unit first).

        The image keeps the buffer the library joins the blocks into, as large as
        the codeplug, for the next read-out; close() releases it."""
        with self._using() as handle:
            # One call joins every block into one buffer; each Block then takes
            # its bytes out of it by slicing, without a call per block.
            # A second call has buffers of the sizes the first one gave.
            if not self._read_joined(handle) and not self._read_joined(handle):
                raise RuntimeError("the codeplug's size changed between two read-outs under the image's lock")
            count = self._joined_count
            view = memoryview(self._joined)
            new = tuple.__new__
            return [new(Block, (block_id, view[offset:offset + size].tobytes()))
                    for block_id, offset, size in _JOINED_RECORD.iter_unpack(
                        memoryview(self._joined_index)[:count * _JOINED_RECORD.size])]

    def _read_joined(self, handle: Any) -> bool:
        """Reads the codeplug out into _joined and _joined_index; False, the two
        grown to the sizes needed, when they were too small."""
        size = ctypes.c_size_t()
        count = ctypes.c_size_t()
        data = self._joined
        index = self._joined_index
        blocks = len(index) // _JOINED_RECORD.size
        error = ErrorPtr()
        status = lib.fdipack_codeplug_read_joined(
            handle, (ctypes.c_char * len(data)).from_buffer(data) if data else None, len(data),
            (JoinedBlockRecord * blocks).from_buffer(index) if blocks else None, blocks,
            ctypes.byref(size), ctypes.byref(count), ctypes.byref(error))
        if status == _BUFFER_TOO_SMALL:
            lib.fdipack_error_free(error)
            self._joined = bytearray(max(size.value, len(data)))
            self._joined_index = bytearray(max(count.value, blocks) * _JOINED_RECORD.size)
            return False
        if status != errors.OK:
            _raise_failure(status, error)
        self._joined_count = count.value
        return True

    def salvage(self) -> Salvage:
        """What is left of a damaged codeplug: every block the library can vouch for,
        byte for byte, and of every other byte why it is lost. Only reads the image;
        damage gives a result, not an error."""
        salvage = SalvagePtr()
        with self._using() as handle:
            _call(lib.fdipack_salvage_codeplug, handle, ctypes.byref(salvage))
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
        with self._using() as handle:
            _call(lib.fdipack_image_elements, handle, ctypes.byref(elements))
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

    def verify(self) -> List[Finding]:
        """Every check of the image, the findings in the order of their offsets, as
        ``fdipack verify`` prints them. Only reads the image; damage gives
        findings, not an error."""
        findings = FindingsPtr()
        with self._using() as handle:
            _call(lib.fdipack_image_verify, handle, ctypes.byref(findings))
        try:
            entry = FindingRecord()
            found = []
            for index in range(lib.fdipack_findings_count(findings)):
                _call(lib.fdipack_findings_entry, findings, index, ctypes.byref(entry))
                found.append(Finding(_SEVERITIES[entry.severity], (entry.check or b"").decode(errors="replace"),
                                     entry.offset, (entry.message or b"").decode(errors="replace")))
            return found
        finally:
            lib.fdipack_findings_free(findings)

    def read_element(self, type: int, id: int) -> bytes:  # noqa: A002 - the format's own words
        """The bytes of element (type, id) as its read-back gives them. Raises
        ElementError when it does not look up, Reclaiming while it is being written."""
        for name, value, top in (("type", type, 15), ("id", id, 0xFFFF)):
            if not isinstance(value, int) or isinstance(value, bool):
                raise TypeError(f"{name}: an int, not {value.__class__.__name__}")
            if not 0 <= value <= top:
                raise errors.invalid_argument(f"{name} {value}: not 0 to {top}")
        size = ctypes.c_size_t()
        with self._using() as handle:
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
        name, the data bytes-like. ``codeplug_size`` spreads the codeplug units over the flash blocks
        (codeplug_size / (block_count - 1) data bytes each); by default the total of
        the blocks' sizes. An empty list raises InvalidArgument; two blocks of one id
        that would be stored next to each other raise CodeplugError.
        """
        self._live()
        if isinstance(blocks, (str, bytes, bytearray, memoryview)) or not hasattr(blocks, "__iter__"):
            raise TypeError(f"blocks must be an iterable of Block or (id, data) pairs, not {_type_name(blocks)}")
        ids: List[int] = []
        datas: List[bytes] = []
        for index, block in enumerate(blocks):
            if not isinstance(block, tuple) or len(block) != 2:
                raise TypeError(f"blocks[{index}] must be a Block or an (id, data) pair, not {_type_name(block)}")
            block_id, data = block
            # Blocks read out of an image take the short way.
            ids.append(block_id if type(block_id) is int and 0 <= block_id <= 0xFFFF
                       else _block_id(block_id, f"blocks[{index}] id"))
            datas.append(data if type(data) is bytes else _bytes_of(data, f"blocks[{index}] data"))
        sizes = [len(data) for data in datas]
        size = sum(sizes) if codeplug_size is None else _unsigned(codeplug_size, "codeplug_size", 64)
        # The records point into the bytes objects, which `datas` keeps alive.
        if _CONTENTS_OFFSET is not None:
            pointers = [id(data) + _CONTENTS_OFFSET for data in datas]
        else:
            pointers = [_pointer_of(data) for data in datas]
        flat = itertools.chain.from_iterable(zip(ids, pointers, sizes))
        records = (BlockRecord * len(ids))()
        struct.pack_into("@" + "HPN" * len(ids), records, 0, *flat)
        with self._using() as handle:
            _call(lib.fdipack_codeplug_write, handle, records, len(ids), size)

    def write_element(self, type: int, id: int, data: Optional[BytesLike] = None,  # noqa: A002 - the C names
                      form: str = "single-instance", fragments: Optional[Iterable[BytesLike]] = None) -> None:
        """Writes one element of any type (0 to 15) and any free id, all or nothing.

        ``form`` is "single-instance" (``data`` holds its bytes), "multi-instance"
        (``data`` is the unit's whole data, the record first) or "fragmented"
        (``fragments`` in order, no ``data``). Raises AlreadyExists for an id in
        use in the type, FlashFull when there is no room, and ElementError
        for a layout the form cannot hold; a failed write leaves the image as
        it was.
        """
        self._live()
        record, _kept = _element_record(type, id, data, form, fragments)
        with self._using() as handle:
            _call(lib.fdipack_element_write, handle, ctypes.byref(record))

    def write_elements(self, elements: Iterable[Dict[str, Any]]) -> None:
        """Writes many elements at once, all or nothing, each a dict of
        write_element's arguments (``{"type": 1, "id": 5, "data": b"..."}``)."""
        self._live()
        made = [_element_record(**element) for element in elements]
        records = (ElementToWriteRecord * max(1, len(made)))(*(record for record, _ in made))
        with self._using() as handle:
            _call(lib.fdipack_elements_write, handle, records, len(made))


def _element_record(type: int, id: int, data: Optional[BytesLike] = None,  # noqa: A002 - the C names
                    form: str = "single-instance", fragments: Optional[Iterable[BytesLike]] = None,
                    ) -> Tuple[ElementToWriteRecord, List[bytes]]:
    """The C record of one element, and the bytes objects it points into, which
    must outlive it."""
    if form not in ELEMENT_FORMS:
        raise errors.invalid_argument(f"form {form!r}: not one of {', '.join(ELEMENT_FORMS)}")
    for name, value in (("type", type), ("id", id)):
        if not 0 <= value < 1 << 32:
            raise errors.invalid_argument(f"{name} {value}: not an unsigned 32-bit value")
    fragmented = form == "fragmented"
    if (fragments is None, data is None) != (not fragmented, fragmented):
        raise errors.invalid_argument(f"a {form} element takes " + ("fragments" if fragmented else "data"))
    datas = [bytes(f) for f in fragments] if fragments is not None else [bytes(data or b"")]
    record = ElementToWriteRecord(type, id, ELEMENT_FORMS[form], 0)
    if fragmented:
        pieces = (FragmentRecord * max(1, len(datas)))()
        for k, piece in enumerate(datas):
            pieces[k].data, pieces[k].size = _pointer_of(piece), len(piece)
        record.fragments, record.fragment_count = pieces, len(datas)  # the record keeps `pieces`
    else:
        record.data, record.size = _pointer_of(datas[0]), len(datas[0])
    return record, datas


def _read_source(source: object) -> bytes:
    """The image bytes of what fdipack.open was given."""
    if type(source) is bytes:
        return source
    if isinstance(source, (str, os.PathLike)):
        path = os.fspath(source)
        if isinstance(path, bytes):
            raise TypeError("source: a path must be a str or os.PathLike of str, not bytes "
                            "(bytes are taken as the image itself)")
        with builtins_open(path, "rb") as file:
            return file.read()
    read = getattr(source, "read", None)
    if callable(read):
        data = read()
        if isinstance(data, str):
            raise TypeError(f"source: the file object {_type_name(source)} is opened in text mode; "
                            "open it with 'rb'")
        return _bytes_of(data, f"source: what {_type_name(source)}.read() returned")
    try:
        return _bytes_of(source, "source")
    except TypeError:
        raise TypeError("source must be the image's bytes (bytes, bytearray, memoryview or another buffer), "
                        f"a path (str or os.PathLike) or a binary file object, not {_type_name(source)}") from None


def open(source: Source, format: Optional[str] = None) -> Image:  # noqa: A001 - the package's entry point
    """Opens a copy of an image in ``format`` ("v2le", "v2be", "v5le", "v5be"), or,
    when it is None, in the format its unit headers make the most plausible.

    ``source`` is the image's bytes (bytes, bytearray, memoryview or any other
    buffer), the path of its file (str or os.PathLike), or a binary file object,
    read to its end. Raises InvalidImage when the bytes do not open."""
    wanted = _format_of(format)
    if isinstance(source, (str, os.PathLike)) and isinstance(os.fspath(source), str):
        opened = open_file(os.fspath(source), wanted)
        if opened is not None:
            return Image._adopt(opened)
    raw = _read_source(source)
    image = ImagePtr()
    _call(lib.fdipack_open, _pointer_of(raw), len(raw), wanted, ctypes.byref(image))
    return Image._adopt(image)


def create(block_count: int = 4, block_size: int = 65536, granularity: int = 32, format: str = "v5le") -> Image:
    """A blank, erased image: every flash block but the last gets a block header.
    The granularity is 32 or 128; another raises InvalidArgument."""
    geometry = [_unsigned(value, name, 64) for name, value in
                (("block_count", block_count), ("block_size", block_size), ("granularity", granularity))]
    if format is None:
        raise errors.invalid_argument("format: a blank image needs one")
    wanted = _format_of(format)
    image = ImagePtr()
    _call(lib.fdipack_create, *geometry, wanted, ctypes.byref(image))
    return Image._adopt(image)
