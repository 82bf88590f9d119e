#!/usr/bin/env python3
"""Writes the seed files of the DICOM and camera raw fuzz targets.

DICOM seeds are made by DCMTK's own tools: dump2dcm from text dumps (grey of 8 to 16 bits,
MONOCHROME1, signed samples with a rescale and a window, colour, two frames, nested
sequences), dcmconv for the other encodings (implicit VR, big endian, deflated), dcmcrle and
dcmcjpls for compressed pixel data, img2dcm from a JPEG that ImageMagick made. Three more
seeds are kept as the fuzzer found them, not written here, for DCMTK reserved gigabytes on
them before it found the file too short: element_longer_than_file.dcm, whose element claims
4 GB, meta_group_length_past_elements.dcm, whose meta group length reaches over bytes that
DCMTK then reads as a meta element of 3 GB, and meta_unknown_vr.dcm, whose meta element of
no known VR DCMTK reads with a 4 GB length. A fourth, meta_group_length_wrong_size.dcm, has a
group length of 88 bytes, on which DCMTK walked its meta information to another end than the
reader's checks and reserved 3.6 GB for a stray element there; a group length that is not one
4-byte value is now refused before DCMTK reads the file. And rle_segment_past_fragment.dcm
names a run-length segment 9 MB past its fragment, which DCMTK's decoder read, and
jpeg_tem_before_frame.dcm has a TEM marker right after SOI,
jpeg_reserved_marker_before_frame.dcm a reserved marker after a quantisation table, and
jpeg_frame_without_soi.dcm a frame that opens with a restart marker in place of SOI, on each
of which DCMTK's search for the frame's bit depth never ended.

No free tool writes camera raw, so the raw seeds are the smallest honest DNG files, written
here: a little-endian TIFF directory with a Bayer colour filter array, 16-bit uncompressed
samples, a colour matrix and the camera's neutral, at least 22 pixels a side (LibRaw takes
nothing smaller for a raw picture). Two more raw seeds are kept as the fuzzer found them:
cfa_pattern_past_file.dng, whose CFA pattern of 36 colours lies past the end of the file
(LibRaw indexed its tables with what it read there), and hasselblad_model_overrun.dng, on
whose model name LibRaw overran a buffer of its own and aborted. Run from anywhere:

    tests/fuzz/makeseeds.py
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
DICOM = os.path.join(HERE, "corpus", "dicom")
RAW = os.path.join(HERE, "corpus", "raw")


def dump(rows, cols, photometric="MONOCHROME2", samples=1, bits=8, stored=None, signed=False, frames=1, extra=""):
    stored = stored or bits
    count = rows * cols * samples * frames
    mask = (1 << bits) - 1
    values = [((i * 37 + 11) * (1 if bits == 8 else 97)) & mask for i in range(count)]
    text = ["(0008,0016) UI =SecondaryCaptureImageStorage", "(0008,0018) UI [1.2.826.0.1.3680043.2.1143.9]",
            f"(0028,0002) US {samples}", f"(0028,0004) CS [{photometric}]"]
    if samples == 3:
        text.append("(0028,0006) US 0")
    if frames > 1:
        text.append(f"(0028,0008) IS [{frames}]")
    text += [f"(0028,0010) US {rows}", f"(0028,0011) US {cols}", f"(0028,0100) US {bits}",
             f"(0028,0101) US {stored}", f"(0028,0102) US {stored - 1}", f"(0028,0103) US {1 if signed else 0}"]
    text += [line for line in extra.split("\n") if line]
    width = 4 if bits == 16 else 2
    text.append(f"(7fe0,0010) {'OW' if bits == 16 else 'OB'} " + "\\".join(f"{v:0{width}x}" for v in values))
    return "\n".join(text) + "\n"


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def dicom_seeds(tmp):
    nest = "".join("(0040,0275) SQ (Sequence)\n(fffe,e000) na (Item)\n" for _ in range(3))
    nest += "(0040,0009) SH [leaf]\n" + "".join("(fffe,e00d) na\n(fffe,e0dd) na\n" for _ in range(3))
    dumps = {
        "grey8": dump(8, 8),
        "grey12_window": dump(8, 8, bits=16, stored=12, extra="(0028,1050) DS [2000]\n(0028,1051) DS [1000]"),
        "mono1_16": dump(6, 5, "MONOCHROME1", bits=16, stored=16),
        "signed_rescale": dump(6, 6, bits=16, stored=12, signed=True,
                               extra="(0028,1052) DS [-1024]\n(0028,1053) DS [0.25]"),
        "rgb8": dump(5, 7, "RGB", samples=3),
        "rgb16": dump(4, 4, "RGB", samples=3, bits=16),
        "frames": dump(4, 4, frames=2),
        "nested": dump(6, 6, extra=nest),
        # Pixel data of over 4 KB, which DCMTK leaves in the file while it parses and reads
        # when it is asked for.
        "grey8_large": dump(80, 64),
        # Colour of over 4 KB, which is read straight into the picture.
        "rgb8_large": dump(40, 40, "RGB", samples=3),
    }
    os.makedirs(DICOM, exist_ok=True)
    for name, text in dumps.items():
        with open(os.path.join(tmp, name + ".dump"), "w") as f:
            f.write(text)
        run("dump2dcm", "--line", "65536", os.path.join(tmp, name + ".dump"), os.path.join(DICOM, name + ".dcm"))
    grey = os.path.join(DICOM, "grey12_window.dcm")
    for option, name in (("+ti", "implicit"), ("+tb", "bigendian"), ("+td", "deflated")):
        run("dcmconv", option, grey, os.path.join(DICOM, name + ".dcm"))
    run("dcmconv", "+ti", "-e", os.path.join(DICOM, "nested.dcm"), os.path.join(DICOM, "nested_implicit_undefined.dcm"))
    run("dcmconv", "+ti", os.path.join(DICOM, "rgb8_large.dcm"), os.path.join(DICOM, "rgb8_large_implicit.dcm"))
    run("dcmcrle", os.path.join(DICOM, "rgb8.dcm"), os.path.join(DICOM, "rle.dcm"))
    run("dcmcjpls", os.path.join(DICOM, "grey8.dcm"), os.path.join(DICOM, "jpegls.dcm"))
    jpg = os.path.join(tmp, "a.jpg")
    run("convert", "-size", "8x8", "gradient:red-blue", "-quality", "90", jpg)
    run("img2dcm", jpg, os.path.join(DICOM, "jpeg.dcm"))


def tiff(entries, strip):
    """A little-endian TIFF with one directory; tag 273 gets the strip's offset."""
    entries = sorted(entries)
    ifd = 8 + 2 + 12 * len(entries) + 4
    extra = ifd + sum((len(v) + 1) & ~1 for _, _, _, v in entries if len(v) > 4)
    head, tail = bytearray(b"II*\0" + struct.pack("<IH", 8, len(entries))), bytearray()
    for tag, kind, count, value in entries:
        if tag == 273:
            value = struct.pack("<I", extra)
        head += struct.pack("<HHI", tag, kind, count)
        if len(value) <= 4:
            head += value.ljust(4, b"\0")
        else:
            head += struct.pack("<I", ifd + len(tail))
            tail += value + (b"\0" if len(value) % 2 else b"")
    return bytes(head + struct.pack("<I", 0) + tail + strip)


def dng(width, height, pattern=b"\0\1\1\2"):
    strip = b"".join(struct.pack("<H", ((x * 2311 + y * 977) % 50000) + 4000) for y in range(height) for x in range(width))
    short = lambda tag, *v: (tag, 3, len(v), struct.pack("<" + "H" * len(v), *v))
    long_ = lambda tag, v: (tag, 4, 1, struct.pack("<I", v))
    ascii_ = lambda tag, s: (tag, 2, len(s) + 1, s.encode() + b"\0")
    rational = lambda tag, kind, *v: (tag, kind, len(v), b"".join(struct.pack("<iI", round(x * 10000), 10000) for x in v))
    entries = [long_(254, 0), long_(256, width), long_(257, height), short(258, 16), short(259, 1), short(262, 32803),
               ascii_(271, "Pictavo"), ascii_(272, "Seed Bayer"), long_(273, 0), short(274, 1), short(277, 1),
               long_(278, height), long_(279, len(strip)), short(284, 1), short(33421, 2, 2),
               (33422, 1, 4, pattern), (50706, 1, 4, b"\1\4\0\0"), (50707, 1, 4, b"\1\1\0\0"),
               ascii_(50708, "Pictavo Seed Bayer"), short(50717, 65535),
               rational(50721, 10, 3.2406, -1.5372, -0.4986, -0.9689, 1.8758, 0.0415, 0.0557, -0.2040, 1.0570),
               rational(50728, 5, 1, 1, 1)]
    return tiff(entries, strip)


def raw_seeds():
    os.makedirs(RAW, exist_ok=True)
    for name, data in (("bayer.dng", dng(24, 24)), ("bayer_gbrg.dng", dng(26, 22, b"\1\2\0\1"))):
        with open(os.path.join(RAW, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    for tool in ("dump2dcm", "dcmconv", "dcmcrle", "dcmcjpls", "img2dcm", "convert"):
        if shutil.which(tool) is None:
            sys.exit(f"{tool} is not installed")
    with tempfile.TemporaryDirectory() as tmp:
        dicom_seeds(tmp)
    raw_seeds()
