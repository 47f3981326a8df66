"""The ctypes declarations against include/fdipack/fdipack_c.h: every function
the header declares, with its return and argument types, and every struct field
by field, so that the two cannot drift apart."""
import ctypes
import re
from pathlib import Path

import pytest

from fdipack import _library

HEADER = Path(__file__).resolve().parents[2] / "include" / "fdipack" / "fdipack_c.h"
SCALARS = {"int32_t": ctypes.c_int32, "uint32_t": ctypes.c_uint32, "int64_t": ctypes.c_int64,
           "uint64_t": ctypes.c_uint64, "uint16_t": ctypes.c_uint16, "size_t": ctypes.c_size_t}


def header_text():
    return re.sub(r"/\*.*?\*/", " ", HEADER.read_text(), flags=re.S)


TEXT = header_text()
OPAQUE = set(re.findall(r"typedef struct (fdipack_\w+) \1;", TEXT))
STRUCT_BODIES = dict(re.findall(r"typedef struct (fdipack_\w+) \{(.*?)\} \1;", TEXT, flags=re.S))
FUNCTIONS = {name: (result, arguments) for result, name, arguments in
             re.findall(r"FDIPACK_EXPORT\s+([^;(]*?)\s*\b(fdipack_\w+)\s*\(([^)]*)\)\s*;", TEXT)}


def ctypes_of(declaration):
    """The ctypes type a C type ("const fdipack_image*", "size_t") is declared as
    in Python."""
    stars = declaration.count("*")
    base = declaration.replace("*", " ").replace("const", " ").split()
    assert len(base) == 1, f"cannot read the C type {declaration!r}"
    base = base[0]
    if base == "void":
        return [None, ctypes.c_void_p][stars]
    if base == "char" and stars == 1:
        return ctypes.c_char_p
    if base == "uint8_t" and stars >= 1:  # bytes, handed over as addresses
        t = ctypes.c_void_p
        stars -= 1
    elif base in SCALARS:
        t = SCALARS[base]
    elif base in OPAQUE and stars >= 1:
        t = ctypes.POINTER(_library._Opaque)
        stars -= 1
    elif base in STRUCT_BODIES:
        assert base in _library.STRUCTS, f"{base} has no ctypes Structure in _library.STRUCTS"
        t = _library.STRUCTS[base]
    else:
        raise AssertionError(f"no ctypes type for the C type {declaration!r}")
    for _ in range(stars):
        t = ctypes.POINTER(t)
    return t


def parameter_type(parameter):
    """'const fdipack_image* image' -> 'const fdipack_image*'."""
    return re.sub(r"\s*\b\w+\s*$", "", parameter.strip())


def test_the_header_is_read():
    assert len(FUNCTIONS) > 20 and "fdipack_open" in FUNCTIONS and "fdipack_error" in OPAQUE
    assert set(STRUCT_BODIES) >= {"fdipack_format", "fdipack_block"}


def test_every_function_is_declared_and_nothing_else():
    assert sorted(set(FUNCTIONS) - set(_library._PROTOTYPES)) == [], "declared in the header, not in Python"
    assert sorted(set(_library._PROTOTYPES) - set(FUNCTIONS)) == [], "declared in Python, not in the header"


@pytest.mark.parametrize("name", sorted(FUNCTIONS))
def test_prototype(name):
    result, arguments = FUNCTIONS[name]
    parameters = [] if arguments.strip() == "void" else arguments.split(",")
    restype, argtypes = _library._PROTOTYPES[name]
    assert restype is ctypes_of(result), f"{name} returns {result}"
    assert len(argtypes) == len(parameters), f"{name}({arguments})"
    for index, (parameter, declared) in enumerate(zip(parameters, argtypes)):
        assert declared is ctypes_of(parameter_type(parameter)), f"{name} argument {index + 1}: {parameter.strip()}"


@pytest.mark.parametrize("name", sorted(STRUCT_BODIES))
def test_struct(name):
    fields = []
    for member in filter(str.strip, STRUCT_BODIES[name].split(";")):
        declaration, field, count = re.fullmatch(r"\s*(.*?)\s*\b(\w+)\s*(?:\[(\d+)\])?\s*", member).groups()
        t = ctypes_of(declaration)
        fields.append((field, t * int(count) if count else t))
    declared = _library.STRUCTS[name]._fields_
    assert [f for f, _ in declared] == [f for f, _ in fields]
    for (field, t), (_, expected) in zip(declared, fields):
        if issubclass(expected, ctypes.Array):
            assert (t._type_, t._length_) == (expected._type_, expected._length_), f"{name}.{field}"
        else:
            assert t is expected, f"{name}.{field}"
