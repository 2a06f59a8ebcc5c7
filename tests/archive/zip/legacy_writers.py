"""Writers of PKZIP's legacy methods, which no program in Debian writes: shrink (1), reduce
(2 to 5) and implode (6), from PKWARE's APPNOTE. Each returns the compressed stream of its
data (and, for implode, the general-purpose flags that go with it).

Info-ZIP's unzip reads shrink and implode: method_archives.py checks every stream written
here with `unzip -p` before the tests use it. It leaves reduce out, as every common reader
does, so reduced streams are only as right as this description of them.
"""
import heapq
from collections import Counter


class Bits:
    """Bits, least significant first."""

    def __init__(self):
        self.out = bytearray()
        self.held = 0
        self.count = 0

    def put(self, value, count):
        self.held |= value << self.count
        self.count += count
        while self.count >= 8:
            self.out.append(self.held & 0xFF)
            self.held >>= 8
            self.count -= 8

    def put_code(self, code, length):
        """A prefix code, its first bit (the most significant) first, every bit inverted."""
        for shift in range(length - 1, -1, -1):
            self.put(((code >> shift) & 1) ^ 1, 1)

    def bytes(self):
        return bytes(self.out) + (bytes([self.held]) if self.count else b"")


# ---- shrink: LZW, codes of 9 to 13 bits, with partial clears.

def shrink(data, clear_at=8000, eager=False, escape=None):
    """The stream; shrink.clears: how many partial clears it holds.

    A partial clear comes once `clear_at` codes are taken. By default it waits until the
    code just written survives it (a byte's own code, or one that others continue); eager,
    it comes right after whatever code was written, as some writers do: that code may be
    freed and given again at once, and strings already made from it then continue the new
    string of that code, which a reader meets as a free code inside a string. `escape` (1
    or 2) ends the stream with that escape after the last code, as some writers do.

    The table is kept as unzip keeps its own: a partial clear frees only codes up to the
    last one given, each that none of those continues.
    """
    shrink.clears = 0
    bits = Bits()
    width = 9
    codes = {}      # (parent code, byte) -> code
    parent = {}     # code -> parent code, for codes above 256 in use
    last_given = 256

    def emit(code):
        nonlocal width
        while code >= 1 << width:
            bits.put(256, width)
            bits.put(1, width)
            width += 1
        bits.put(code, width)

    def partial_clear():
        nonlocal last_given
        given = [c for c in parent if c <= last_given]
        continued = {parent[c] for c in given}
        for code in [c for c in given if c not in continued]:
            del codes[(parent[code], strings_last[code])]
            del parent[code]
        bits.put(256, width)
        bits.put(2, width)
        last_given = 256
        shrink.clears += 1

    strings_last = {}
    if not data:
        return b""
    current = data[0]
    for byte in data[1:]:
        if (current, byte) in codes:
            current = codes[(current, byte)]
            continue
        emit(current)
        free = last_given + 1
        while free in parent:
            free += 1
        # Full, or nearly: a partial clear; the new string continues the code just written.
        if free >= clear_at and (eager or current < 256 or current in set(parent.values())):
            partial_clear()
            free = 257
            while free in parent:
                free += 1
        if free < 8192:
            # A string made from a code that is free now is never looked up (nothing reaches
            # that code) until the code is given again, and then continues its new string.
            codes[(current, byte)] = free
            parent[free] = current
            strings_last[free] = byte
            last_given = free
        else:
            raise ValueError("shrink: the table is full and cannot be cleared here")
        current = byte
    emit(current)
    if escape is not None:
        bits.put(256, width)
        bits.put(escape, width)
    return bits.bytes()


# ---- implode: a sliding dictionary with Shannon-Fano codes.

def code_lengths(frequencies, most=16):
    """Prefix code lengths for every value (each gets one: the code is complete), at most
    `most` bits long."""
    scale = 0
    while True:
        weights = [max(1, f >> scale) + 1 for f in frequencies]
        heap = [(w, i, (i,)) for i, w in enumerate(weights)]
        heapq.heapify(heap)
        lengths = [0] * len(frequencies)
        order = len(frequencies)
        while len(heap) > 1:
            w1, _, a = heapq.heappop(heap)
            w2, _, b = heapq.heappop(heap)
            for value in a + b:
                lengths[value] += 1
            heapq.heappush(heap, (w1 + w2, order, a + b))
            order += 1
        if max(lengths) <= most:
            return lengths
        scale += 1


def canonical_codes(lengths):
    """The codes the lengths give, in the order of lengths then values, as a decoder reads
    them."""
    codes = [0] * len(lengths)
    code = 0
    for length in range(1, 17):
        for value, own in enumerate(lengths):
            if own == length:
                codes[value] = code
                code += 1
        code <<= 1
    return codes


def put_tree(out, lengths):
    """The lengths as (length - 1, run - 1) bytes, after their count less one."""
    pairs = []
    at = 0
    while at < len(lengths):
        run = 1
        while at + run < len(lengths) and lengths[at + run] == lengths[at] and run < 16:
            run += 1
        pairs.append((lengths[at] - 1) | (run - 1) << 4)
        at += run
    out += bytes([len(pairs) - 1] + pairs)


def implode(data, eight_kib=True, literal_tree=True):
    """(stream, flags) of data imploded with greedy matching."""
    window = 8192 if eight_kib else 4096
    low_bits = 7 if eight_kib else 6
    shortest = 3 if literal_tree else 2
    longest = shortest + 63 + 255
    tokens = []
    heads = {}
    at = 0
    while at < len(data):
        best_length, best_distance = 0, 0
        key = data[at:at + shortest]
        for start in reversed(heads.get(key, [])[-16:]):
            distance = at - start
            if distance > window:
                break
            length = 0
            while (length < longest and at + length < len(data)
                   and data[start + length] == data[at + length]):
                length += 1
            if length > best_length:
                best_length, best_distance = length, distance
                if length == longest:
                    break
        step = best_length if best_length >= shortest else 1
        tokens.append((best_distance, best_length) if best_length >= shortest else data[at])
        for i in range(at, at + step):
            heads.setdefault(data[i:i + shortest], []).append(i)
        at += step
    literals = Counter(t for t in tokens if isinstance(t, int))
    lengths_used = Counter(min(t[1] - shortest, 63) for t in tokens if isinstance(t, tuple))
    distances_used = Counter((t[0] - 1) >> low_bits for t in tokens if isinstance(t, tuple))
    literal_lengths = code_lengths([literals[i] for i in range(256)])
    length_lengths = code_lengths([lengths_used[i] for i in range(64)])
    distance_lengths = code_lengths([distances_used[i] for i in range(64)])
    out = bytearray()
    if literal_tree:
        put_tree(out, literal_lengths)
    put_tree(out, length_lengths)
    put_tree(out, distance_lengths)
    literal_codes = canonical_codes(literal_lengths)
    length_codes = canonical_codes(length_lengths)
    distance_codes = canonical_codes(distance_lengths)
    bits = Bits()
    for token in tokens:
        if isinstance(token, int):
            bits.put(1, 1)
            if literal_tree:
                bits.put_code(literal_codes[token], literal_lengths[token])
            else:
                bits.put(token, 8)
        else:
            distance, length = token
            bits.put(0, 1)
            bits.put((distance - 1) & ((1 << low_bits) - 1), low_bits)
            high = (distance - 1) >> low_bits
            bits.put_code(distance_codes[high], distance_lengths[high])
            code = min(length - shortest, 63)
            bits.put_code(length_codes[code], length_lengths[code])
            if code == 63:
                bits.put(length - shortest - 63, 8)
    flags = (2 if eight_kib else 0) | (4 if literal_tree else 0)
    return bytes(out) + bits.bytes(), flags


# ---- reduce: runs escaped by 144, then bytes predicted from the byte before them.

def reduce(data, factor):
    length_mask = 0x7F >> (factor - 1)
    shift = 8 - factor
    window = 256 << factor
    # The first stage: the bytes, 144 as 144 0, runs as 144 V [more length] D.
    stage = bytearray()
    heads = {}
    at = 0
    while at < len(data):
        best_length, best_distance = 0, 0
        for start in reversed(heads.get(data[at:at + 3], [])[-16:]):
            distance = at - start
            if distance > window:
                break
            length = 0
            while length < length_mask + 255 + 3 and at + length < len(data) and \
                    data[start + length] == data[at + length]:
                length += 1
            # V may not be 0: the shortest run needs a distance past 256.
            if length > best_length and (length > 3 or distance > 256):
                best_length, best_distance = length, distance
                if length == length_mask + 255 + 3:
                    break
        if best_length >= 3:
            high, low = divmod(best_distance - 1, 256)
            extra = best_length - 3
            stage += bytes([144, high << shift | min(extra, length_mask)])
            if extra >= length_mask:
                stage.append(extra - length_mask)
            stage.append(low)
            step = best_length
        else:
            stage += bytes([144, 0]) if data[at] == 144 else data[at:at + 1]
            step = 1
        for i in range(at, at + step):
            heads.setdefault(data[i:i + 3], []).append(i)
        at += step
    # The second stage: each byte's most frequent followers, up to 32.
    pairs = Counter(zip(b"\0" + bytes(stage[:-1]), stage))
    followers = {x: [y for (a, y), _ in sorted(((k, n) for k, n in pairs.items() if k[0] == x),
                                                key=lambda kn: -kn[1])][:32]
                 for x in range(256)}
    bits = Bits()
    for x in range(255, -1, -1):
        bits.put(len(followers[x]), 6)
        for y in followers[x]:
            bits.put(y, 8)
    before = 0
    for byte in stage:
        chosen = followers[before]
        if not chosen:
            bits.put(byte, 8)
        elif byte in chosen:
            bits.put(0, 1)
            bits.put(chosen.index(byte), max(1, (len(chosen) - 1).bit_length()))
        else:
            bits.put(1, 1)
            bits.put(byte, 8)
        before = byte
    return bits.bytes()
