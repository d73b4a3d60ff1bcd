"""Writes the PNG file argv[1] into argv[2] as an icon file of that one image (Windows Vista and
later read PNG images in icons)."""
import struct
import sys

png = open(sys.argv[1], 'rb').read()
if png[:8] != b'\x89PNG\r\n\x1a\n' or png[12:16] != b'IHDR':
    sys.exit(f'{sys.argv[1]} is not a PNG file')
width, height = struct.unpack('>II', png[16:24])
if not (0 < width <= 256 and 0 < height <= 256):
    sys.exit(f'{sys.argv[1]} is {width}x{height}; an icon image is at most 256x256')
# The header (reserved, type 1: icon, one image), then the image's entry: its size (0 means 256),
# no palette, one plane, 32 bits a pixel, the data's length and where it starts.
header = struct.pack('<HHH', 0, 1, 1)
entry = struct.pack('<BBBBHHII', width % 256, height % 256, 0, 0, 1, 32, len(png), 6 + 16)
with open(sys.argv[2], 'wb') as out:
    out.write(header + entry + png)
