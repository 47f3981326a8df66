"""The bundled example images read to the same blocks as the command-line
tool's unpack gives."""
import json
import os
import subprocess

import pytest

import fdipack
from conftest import EXAMPLES, FORMATS

TOOL = os.environ.get("FDIPACK_TOOL")


@pytest.mark.skipif(not TOOL, reason="FDIPACK_TOOL names no command-line tool")
@pytest.mark.parametrize("fmt", FORMATS)
def test_example_reads_as_the_tool_unpacks(fmt, tmp_path):
    path = EXAMPLES / f"radio-{fmt}.img"
    subprocess.run([TOOL, "unpack", str(path), "-o", str(tmp_path / "out")], check=True, capture_output=True)
    manifest = json.loads((tmp_path / "out" / "codeplug.json").read_text())
    expected = [(b["id"], (tmp_path / "out" / b["file"]).read_bytes()) for b in manifest["blocks"]]

    # The format detected as the tool detects it.
    with fdipack.open(path.read_bytes()) as image:
        assert manifest["format"]["name"] == image.format == fmt
        assert [(b.name, b.data) for b in image.codeplug()] == expected
