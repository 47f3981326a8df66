"""Lists the codeplug of an image file, then writes it into a blank image of
the same geometry."""
import sys

import fdipack

with open(sys.argv[1], "rb") as file:
    flash = file.read()

try:
    with fdipack.open(flash, format="v5le") as image:
        blocks = image.codeplug()
        for block in blocks:
            print(block.name, len(block.data))
        geometry = dict(block_count=image.block_count, block_size=image.block_size,
                        granularity=image.granularity, format=image.format)
    with fdipack.create(**geometry) as blank:
        blank.write_codeplug(blocks)
        radio = bytes(blank)
except fdipack.InvalidImage as e:
    sys.exit(f"not an image: {e.message}")
except fdipack.Error as e:
    sys.exit(f"{e.error_id}: {e.message}")
print(f"{len(blocks)} blocks in an image of {len(radio)} bytes")
