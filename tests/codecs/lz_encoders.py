"""Small encoders for the codes the system has no encoder for, written from
the formats' descriptions: ADC and LZVN opcode by opcode, LZFSE blocks
(stored, LZVN, and entropy-coded with packed tables), and a greedy matcher
that turns bytes into literals and (literal run, match length, distance)
triples. For the decoder tests' streams and the decoder bench's corpus; not
tuned for ratio or speed."""
import bisect
import struct

# ---- ADC ----------------------------------------------------------------


def adc_literal(data):
    assert 1 <= len(data) <= 128
    return bytes([0x80 | (len(data) - 1)]) + data


def adc_short(length, distance):  # 3..18 bytes, distance 1..1024
    offset = distance - 1
    return bytes([((length - 3) << 2) | (offset >> 8), offset & 0xFF])


def adc_long(length, distance):  # 4..67 bytes, distance 1..65536
    offset = distance - 1
    return bytes([0x40 | (length - 4), offset >> 8, offset & 0xFF])

# ---- LZVN ---------------------------------------------------------------

LZVN_END = bytes([0x06]) + bytes(7)


def lzvn_small_literal(data):
    assert 1 <= len(data) <= 15
    return bytes([0xE0 | len(data)]) + data


def lzvn_large_literal(data):
    assert 16 <= len(data) <= 271
    return bytes([0xE0, len(data) - 16]) + data


def lzvn_code_is_defined(code):
    # With more literals fewer match lengths fit: the rest of the codes belong
    # to the other opcodes or to none.
    return not (0x70 <= code < 0x80 or 0xA0 <= code < 0xC0 or code >= 0xD0)


def lzvn_small_distance(literals, match, distance):
    assert len(literals) <= 3 and 3 <= match <= 10 and 0 < distance < 2048 and (distance >> 8) < 6
    code = (len(literals) << 6) | ((match - 3) << 3) | (distance >> 8)
    assert lzvn_code_is_defined(code)
    return bytes([code, distance & 0xFF]) + literals


def lzvn_medium_distance(literals, match, distance):
    assert len(literals) <= 3 and 3 <= match <= 34 and distance < 16384
    m = match - 3
    return bytes([0xA0 | (len(literals) << 3) | (m >> 2), ((distance & 0x3F) << 2) | (m & 3), distance >> 6]) + literals


def lzvn_large_distance(literals, match, distance):
    code = (len(literals) << 6) | ((match - 3) << 3) | 7
    assert lzvn_code_is_defined(code)
    return bytes([code, distance & 0xFF, distance >> 8]) + literals


def lzvn_previous_distance(literals, match):
    assert 1 <= len(literals) <= 3
    code = (len(literals) << 6) | ((match - 3) << 3) | 6
    assert lzvn_code_is_defined(code)
    return bytes([code]) + literals


def lzvn_small_match(match):
    assert 1 <= match <= 15
    return bytes([0xF0 | match])


def lzvn_large_match(match):
    return bytes([0xF0, match - 16])

# ---- LZFSE ----------------------------------------------------------------

L_EXTRA = [0] * 16 + [2, 3, 5, 8]
M_EXTRA = [0] * 16 + [3, 5, 8, 11]
D_EXTRA = [i // 4 for i in range(64)]


def bases(extra):
    out, total = [], 0
    for bits in extra:
        out.append(total)
        total += 1 << bits
    return out


def spread(states, freq):
    """The decoder's table: (symbol, bits, delta) per state."""
    table = []
    zeros = 32 - states.bit_length()
    for symbol, f in enumerate(freq):
        if not f:
            continue
        k = (32 - f.bit_length()) - zeros
        wide = ((2 * states) >> k) - f
        for j in range(f):
            if j < wide:
                table.append((symbol, k, ((f + j) << k) - states))
            else:
                table.append((symbol, k - 1, (j - wide) << (k - 1)))
    return table


def normalise(counts, states):
    total = sum(counts)
    freq = [max(1, c * states // total) if c else 0 for c in counts]
    order = sorted(range(len(freq)), key=lambda i: -freq[i])
    # Every symbol seen keeps at least 1; the surplus or shortfall goes to the largest.
    k = 0
    while sum(freq) > states:
        if freq[order[k % len(order)]] > 1:
            freq[order[k % len(order)]] -= 1
        k += 1
    freq[order[0]] += states - sum(freq)
    return freq


def encode_state(table, symbol, x):
    """The state whose decoding gives `symbol` and leads on to state x, and the bits it reads."""
    lookup = _lookups.get(id(table))
    if lookup is None or lookup[0] is not table:
        by_symbol = {}
        for i, (s, bits, delta) in enumerate(table):
            by_symbol.setdefault(s, []).append((delta, i, bits))
        for entries in by_symbol.values():
            entries.sort()
        lookup = (table, {s: ([e[0] for e in v], v) for s, v in by_symbol.items()})
        _lookups[id(table)] = lookup
    deltas, entries = lookup[1][symbol]
    delta, i, bits = entries[bisect.bisect_right(deltas, x) - 1]
    if not delta <= x < delta + (1 << bits):
        raise ValueError("no state")
    return i, x - delta, bits


_lookups = {}


def pack_backward(pulls):
    """Bits in the order the decoder pulls them -> payload bytes and the (<= 0) count of padding bits."""
    bits = "".join(format(v, "0%db" % n) if n else "" for v, n in pulls)
    pad = (-len(bits)) % 8
    bits = "0" * pad + bits
    groups = [int(bits[i:i + 8], 2) for i in range(0, len(bits), 8)]
    payload = bytes(reversed(groups))
    # Encoders leave at least 8 bytes to read; bytes before the stream are never reached.
    payload = bytes(max(0, 8 - len(payload))) + payload
    return payload, -pad


def value_symbol(value, extra):
    for s, b in enumerate(bases(extra)):
        if b <= value < b + (1 << extra[s]):
            return s, value - b
    raise ValueError(value)


def pack_frequencies(freq):
    acc, n = 0, 0
    for v in freq:
        if v < 2:
            code, length = v << 1, 2
        elif v < 4:
            code, length = 1 | ((v - 2) << 2), 3
        elif v < 8:
            code, length = 3 | ((v - 4) << 3), 5
        elif v < 24:
            code, length = 7 | ((v - 8) << 4), 8
        else:
            code, length = 15 | ((v - 24) << 4), 14
        acc |= code << n
        n += length
    return acc.to_bytes((n + 7) // 8, "little")


def lzfse_entropy_block(literals, triples, raw_size, freq_override=None, packed=True):
    """A bvx2 block (bvx1 with packed=False): `literals` in order, then (L, M, D) triples that use them."""
    literals = bytes(literals)
    while len(literals) % 4:
        literals += literals[-1:] or b"\0"
    lmd = [(value_symbol(l, L_EXTRA), value_symbol(m, M_EXTRA), value_symbol(d, D_EXTRA)) for l, m, d in triples]
    lit_freq = normalise([literals.count(bytes([i])) for i in range(256)] if literals else [1] + [0] * 255, 1024)
    l_freq = normalise([sum(1 for t in lmd if t[0][0] == s) for s in range(20)] or [1], 64)
    m_freq = normalise([sum(1 for t in lmd if t[1][0] == s) for s in range(20)], 64)
    d_freq = normalise([sum(1 for t in lmd if t[2][0] == s) for s in range(64)], 256)
    lit_table, l_table, m_table, d_table = (spread(1024, lit_freq), spread(64, l_freq), spread(64, m_freq),
                                            spread(256, d_freq))
    _lookups.clear()
    # Literals: encoded last to first, four states in turn.
    states = [0, 0, 0, 0]
    emitted = []
    for j in reversed(range(len(literals))):
        states[j % 4], v, n = encode_state(lit_table, literals[j], states[j % 4])
        emitted.append((v, n))
    lit_payload, lit_bits = pack_backward(list(reversed(emitted)))
    # Triples: D, M, L of the last first.
    ls = ms = ds = 0
    emitted = []
    for (l_sym, l_x), (m_sym, m_x), (d_sym, d_x) in reversed(lmd):
        ds, v, n = encode_state(d_table, d_sym, ds)
        emitted.append(((v << D_EXTRA[d_sym]) | d_x, n + D_EXTRA[d_sym]))
        ms, v, n = encode_state(m_table, m_sym, ms)
        emitted.append(((v << M_EXTRA[m_sym]) | m_x, n + M_EXTRA[m_sym]))
        ls, v, n = encode_state(l_table, l_sym, ls)
        emitted.append(((v << L_EXTRA[l_sym]) | l_x, n + L_EXTRA[l_sym]))
    lmd_payload, lmd_bits = pack_backward(list(reversed(emitted)))
    freq = freq_override or (l_freq + m_freq + d_freq + lit_freq)
    if not packed:
        # The unpacked header: its fields as 32- and 16-bit numbers, 770 bytes
        # padded to 772 as its writer holds it in memory.
        header = (b"bvx1" + struct.pack("<6Ii4HiHHH", raw_size, len(lit_payload) + len(lmd_payload), len(literals),
                                        len(triples), len(lit_payload), len(lmd_payload), lit_bits, *states, lmd_bits,
                                        ls, ms, ds) + struct.pack("<360H", *freq) + bytes(2))
        assert len(header) == 772
        return header + lit_payload + lmd_payload
    tables = pack_frequencies(freq)
    header_size = 32 + len(tables)
    f0 = len(literals) | (len(lit_payload) << 20) | (len(triples) << 40) | ((lit_bits + 7) << 60)
    f1 = (states[0] | (states[1] << 10) | (states[2] << 20) | (states[3] << 30) | (len(lmd_payload) << 40) |
          ((lmd_bits + 7) << 60))
    f2 = header_size | (ls << 32) | (ms << 42) | (ds << 52)
    return b"bvx2" + struct.pack("<IQQQ", raw_size, f0, f1, f2) + tables + lit_payload + lmd_payload


def apply_triples(out, literals, triples):
    out = bytearray(out)
    i = 0
    previous = 0
    for l, m, d in triples:
        out += literals[i:i + l]
        i += l
        d = d or previous  # a distance of 0 repeats the one before
        previous = d
        for _ in range(m):
            out.append(out[-d])
    return bytes(out)


def lzfse_stored(data):
    return b"bvx-" + struct.pack("<I", len(data)) + data


def lzfse_lzvn(code, raw_size):
    return b"bvxn" + struct.pack("<II", raw_size, len(code)) + code


LZFSE_END = b"bvx$"


# ---- a greedy matcher and whole-buffer encoders ------------------------------


def greedy_matches(data, max_distance=65535, max_match=2359):
    """Literals and (L, M, D) triples covering `data`, the last with M = 0."""
    table = {}
    triples, literals = [], bytearray()
    run = 0
    i, n = 0, len(data)
    while i < n:
        best, dist = 0, 0
        if i + 4 <= n:
            key = data[i:i + 4]
            j = table.get(key)
            table[key] = i
            if j is not None and i - j <= max_distance:
                length = 4
                limit = min(max_match, n - i)
                while length < limit and data[j + length] == data[i + length]:
                    length += 1
                best, dist = length, i - j
        if best >= 4:
            triples.append((run, best, dist))
            run = 0
            for k in range(i + 1, min(i + best, n - 3)):
                table[data[k:k + 4]] = k
            i += best
        else:
            literals.append(data[i])
            run += 1
            i += 1
    triples.append((run, 0, 0))
    return bytes(literals), triples


def _lzvn_max_match(literal_count):
    # The codes left for a small or large distance with that many literals.
    return (10, 8, 6, 4)[literal_count]


def lzvn_encode(data):
    literals, triples = greedy_matches(data, max_distance=65535)
    out = bytearray()
    li = 0
    previous = 0
    for l, m, d in triples:
        lits = literals[li:li + l]
        li += l
        head = lits[:len(lits) - min(3, len(lits))] if m else lits
        tail = lits[len(head):]
        for k in range(0, len(head), 271):
            piece = head[k:k + 271]
            out += lzvn_small_literal(piece) if len(piece) < 16 else lzvn_large_literal(piece)
        if not m:
            continue
        if d == previous and tail:
            first = min(m, _lzvn_max_match(len(tail)))
            out += lzvn_previous_distance(tail, first)
        elif d == previous:
            first = 0
        elif d < 1536 and m <= _lzvn_max_match(len(tail)):
            first = m
            out += lzvn_small_distance(tail, first, d)
        elif d < 16384:
            first = min(m, 34)
            out += lzvn_medium_distance(tail, first, d)
        else:
            first = min(m, _lzvn_max_match(len(tail)))
            out += lzvn_large_distance(tail, first, d)
        previous = d
        rest = m - first
        while rest:
            step = min(rest, 271)
            if step < 16:
                out += lzvn_small_match(step)
            else:
                out += lzvn_large_match(step)
            rest -= step
    return bytes(out + LZVN_END)


def lzfse_encode(data, block=65536):
    """Entropy-coded blocks of `block` bytes (stored where one would not fit), then the end block."""
    out = bytearray()
    for k in range(0, len(data), block):
        piece = data[k:k + block]
        literals, triples = greedy_matches(piece, max_distance=65535)
        # Literal runs past the longest L go as triples of their own.
        split = []
        for l, m, d in triples:
            while l > 315:
                split.append((315, 0, 0))
                l -= 315
            split.append((l, m, d))
        if len(literals) > 40000 or len(split) > 10000:
            out += lzfse_stored(piece)
        else:
            out += lzfse_entropy_block(literals, split, len(piece))
    return bytes(out + LZFSE_END)
