"""Images shared between threads: calls on one image take turns, and close()
waits for the call in progress, so no thread sees a freed image."""
import threading

import pytest

import fdipack
from conftest import arranged, sample_codeplug

THREADS = 8
ROUNDS = 40


def run_threads(work):
    """Runs work(n) on THREADS threads at once; the exceptions they raise."""
    start = threading.Barrier(THREADS)
    raised = []

    def body(n):
        start.wait()
        try:
            work(n)
        except BaseException as e:  # noqa: B902 - every failure is the test's
            raised.append(e)

    threads = [threading.Thread(target=body, args=(n,)) for n in range(THREADS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return raised


def uses(image, expected):
    """Reads of every kind, each either whole or refused as closed."""
    for _ in range(ROUNDS):
        try:
            assert image.codeplug() == expected
            assert len(bytes(image)) == image.block_count * image.block_size
            image.salvage()
            image.low_space_block()
        except ValueError as e:
            assert "the image is closed" in str(e)
            return


def large_image():
    """An image of 32 flash blocks whose codeplug fills a good part of them, so
    that each call lasts long enough for the threads to meet inside it."""
    blocks = [fdipack.Block(0x5452, b"R" * 40)] + [fdipack.Block(0x4241 + n, bytes([n]) * 20000) for n in range(40)]
    with fdipack.create(block_count=32, format="v5le") as blank:
        blank.write_codeplug(blocks)
        return bytes(blank)


def test_one_image_closed_while_in_use():
    raw = large_image()
    with fdipack.open(raw) as probe:
        expected = probe.codeplug()
    for _ in range(5):
        image = fdipack.open(raw)

        def work(n):
            if n == THREADS - 1:
                image.codeplug()
                image.close()
            else:
                uses(image, expected)

        assert run_threads(work) == []
        with pytest.raises(ValueError, match="closed"):
            bytes(image)


def test_one_image_written_and_read():
    # One thread writes the codeplug in while the others read the bytes: each
    # read sees the image before or after the write, never in between.
    with fdipack.create(format="v5be") as image:
        blank = bytes(image)
        views = []

        def work(n):
            if n == 0:
                image.write_codeplug(sample_codeplug())
            else:
                for _ in range(ROUNDS):
                    views.append(bytes(image))

        assert run_threads(work) == []
        written = bytes(image)
    assert set(views) <= {blank, written}


def test_separate_images():
    def work(n):
        fmt = ["v2le", "v2be", "v5le", "v5be"][n % 4]
        for _ in range(ROUNDS // 4):
            with fdipack.create(format=fmt) as image:
                image.write_codeplug(sample_codeplug())
                with fdipack.open(bytes(image)) as reopened:
                    assert reopened.format == fmt
                    assert reopened.codeplug() == arranged(sample_codeplug(), int(fmt[1]))

    assert run_threads(work) == []
