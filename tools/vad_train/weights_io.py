"""The weights file: buffer rows 8 to 19 of the detector concatenated in row
order (78,082 bytes; int16 little-endian, int8 row-major)."""
import numpy as np

ROWS = [("mean", np.int16, (40,)), ("scale", np.int16, (40,)),
        ("wx1", np.int8, (240, 80)), ("bx1", np.int8, (240,)),
        ("wh1", np.int8, (240, 80)), ("bh1", np.int8, (240,)),
        ("wx2", np.int8, (240, 80)), ("bx2", np.int8, (240,)),
        ("wh2", np.int8, (240, 80)), ("bh2", np.int8, (240,)),
        ("wo", np.int8, (2, 80)), ("bo", np.int8, (2,))]
SIZE = 78082


def write(path, weights):
    parts = [np.ascontiguousarray(weights[name], dtype=np.dtype(t).newbyteorder("<")).reshape(shape).tobytes()
             for name, t, shape in ROWS]
    data = b"".join(parts)
    assert len(data) == SIZE
    with open(path, "wb") as f:
        f.write(data)


def read(path):
    data = open(path, "rb").read()
    assert len(data) == SIZE, path
    out, at = {}, 0
    for name, t, shape in ROWS:
        dt = np.dtype(t).newbyteorder("<")
        n = int(np.prod(shape)) * dt.itemsize
        out[name] = np.frombuffer(data[at:at + n], dtype=dt).reshape(shape).astype(t)
        at += n
    return out
