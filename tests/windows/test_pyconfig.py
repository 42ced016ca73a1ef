"""The Windows pyconfig.h that the modules are cross-built with states what
the running Windows interpreter reports about itself."""

from __future__ import annotations

import ctypes
import re
import struct
import sys
import time
from pathlib import Path

import pytest

pytestmark = pytest.mark.skipif(sys.platform != "win32",
                                reason="compares with a Windows interpreter")

PYCONFIG = Path(__file__).parents[2] / "cmake" / "windows" / "pyconfig.h"


@pytest.fixture(scope="module")
def defined() -> dict[str, str]:
    return dict(re.findall(r"^#define (\w+)(?: (.*))?$", PYCONFIG.read_text(), re.MULTILINE))


@pytest.mark.parametrize("macro, c_type", [
    ("SIZEOF_SHORT", ctypes.c_short), ("SIZEOF_INT", ctypes.c_int),
    ("SIZEOF_LONG", ctypes.c_long), ("SIZEOF_LONG_LONG", ctypes.c_longlong),
    ("SIZEOF_FLOAT", ctypes.c_float), ("SIZEOF_DOUBLE", ctypes.c_double),
    ("SIZEOF_VOID_P", ctypes.c_void_p), ("SIZEOF_UINTPTR_T", ctypes.c_void_p),
    ("SIZEOF_SIZE_T", ctypes.c_size_t), ("SIZEOF_WCHAR_T", ctypes.c_wchar),
    ("SIZEOF__BOOL", ctypes.c_bool),
], ids=lambda value: value if isinstance(value, str) else "")
def test_type_sizes(defined, macro, c_type):
    assert int(defined[macro]) == ctypes.sizeof(c_type)


def test_data_model_and_platform(defined):
    assert int(defined["LONG_BIT"]) == 8 * ctypes.sizeof(ctypes.c_long)
    assert defined["PY_SSIZE_T_MAX"] == "LLONG_MAX" and sys.maxsize == 2**63 - 1
    assert {"MS_WIN32", "MS_WIN64", "MS_WINDOWS", "HAVE_DECLSPEC_DLL"} <= defined.keys()
    assert sys.thread_info.name == "nt" and "NT_THREADS" in defined
    assert sys.byteorder == "little" and struct.pack("<d", 1.5) == struct.pack("d", 1.5)
    assert "DOUBLE_IS_LITTLE_ENDIAN_IEEE754" in defined


def test_time_t_is_64_bits(defined):
    assert int(defined["SIZEOF_TIME_T"]) == 8
    assert time.gmtime(2**33).tm_year == 2242  # past 2038: beyond a 32-bit time_t


def test_release_build_with_docstrings(defined):
    assert not hasattr(sys, "gettotalrefcount")  # only debug builds have it
    assert "Py_DEBUG" not in defined and "Py_TRACE_REFS" not in defined
    assert str.__doc__ and defined["WITH_DOC_STRINGS"] == "1"
