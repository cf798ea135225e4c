"""32-bit float WAV files, as the hosts' tests write their inputs and read
what hosts and glimra-render wrote."""

import array
import struct


def write(path, interleaved, channels, rate):
    """Writes interleaved samples (with the fact chunk float WAV asks for)."""
    data = array.array("f", interleaved)
    fmt = struct.pack("<HHIIHH", 3, channels, rate, rate * 4 * channels, 4 * channels, 32)
    body = (b"WAVE" + b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"fact" + struct.pack("<II", 4, len(data) // channels)
            + b"data" + struct.pack("<I", len(data) * 4) + data.tobytes())
    with open(path, "wb") as out:
        out.write(b"RIFF" + struct.pack("<I", len(body)) + body)


def read(path):
    """(rate, channels, interleaved samples) of a 32-bit float WAV, plain or
    extensible; ValueError for anything else."""
    with open(path, "rb") as f:
        raw = f.read()
    if raw[:4] != b"RIFF" or raw[8:12] != b"WAVE":
        raise ValueError("%s is not a WAV file" % path)
    pos, fmt = 12, None
    while pos + 8 <= len(raw):
        kind, size = raw[pos:pos + 4], struct.unpack("<I", raw[pos + 4:pos + 8])[0]
        body = raw[pos + 8:pos + 8 + size]
        if kind == b"fmt ":
            fmt = body
        elif kind == b"data":
            if fmt is None:
                raise ValueError("%s has its data before its format" % path)
            tag, count, rate, _, _, bits = struct.unpack("<HHIIHH", fmt[:16])
            if tag == 0xFFFE:
                tag = struct.unpack("<H", fmt[24:26])[0]
            if (tag, bits) != (3, 32):
                raise ValueError("%s is not 32-bit float (format %d, %d bits)" % (path, tag, bits))
            samples = array.array("f")
            samples.frombytes(body[:len(body) - len(body) % 4])
            return rate, count, samples
        pos += 8 + size + (size & 1)
    raise ValueError("%s has no data" % path)
