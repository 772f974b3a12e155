#!/usr/bin/env python3
"""Drives the vdserver binaries over pipes, as an OPVP client would.

The packets are built here with struct, independently of the server's own
codec. Against the test build (vdserver_fake, whose procedure tables log
every call) each request of both generations is checked for the arguments
its procedure received, in the procedure's own order, and for the bytes of
its reply. Against the shipped binary: the command line, the end of input,
unknown request numbers and malformed packets.

Usage: protocol_test.py --fake PATH --real PATH [--write-seeds DIR]
"""
import argparse
import fcntl
import os
import select
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import unittest

# The i386 build runs the server under an emulator where the kernel cannot
# run 32-bit programs.
EMULATOR = os.environ.get('TW_EMULATOR', '').split()

FAKE = None
REAL = None
TIMEOUT = 20.0
# How long a server may take to stop after SIGTERM, however it is blocked.
STOP_WAIT = 10.0
PRINTER = 42  # context the fake OpenPrinter hands out

# ---------------------------------------------------------------- packets


class Packet:
    """One packet: length, sequence, code, then typed items. Offsets are
    from the packet's first byte, as the fake logs pointers."""

    def __init__(self, sequence, code):
        self.data = bytearray(struct.pack('<IIi', 0, sequence & 0xFFFFFFFF, code))

    def word(self, value):
        self.data += struct.pack('<I', value & 0xFFFFFFFF)
        return self

    def block(self, raw):
        self.data += raw
        return self

    def array(self, raw):
        """Tag 0, padding to a multiple of 4, data. Returns the data offset."""
        self.data.append(0)
        while len(self.data) % 4:
            self.data.append(0xAA)  # padding has no defined value
        offset = len(self.data)
        self.data += raw
        return offset

    def null(self):
        self.data.append(2)

    def tag(self, value):
        self.data.append(value)

    def string(self, text):
        return self.array(text.encode() + b'\0')

    def bytes(self):
        out = bytearray(self.data)
        while len(out) % 4:
            out.append(0x55)
        struct.pack_into('<I', out, 0, len(out) - 4)
        return bytes(out)


def raw_packet(length, sequence, code, body=b''):
    return struct.pack('<IIi', length & 0xFFFFFFFF, sequence, code) + body


def words(*values):
    return b''.join(struct.pack('<i', v) for v in values)


def float_bits(value):
    return struct.unpack('<i', struct.pack('<f', value))[0]


# ---------------------------------------------------------------- replies


def reply(sequence, code, body=b''):
    data = bytearray(struct.pack('<Ii', sequence & 0xFFFFFFFF, code) + body)
    while len(data) % 4:
        data.append(0)
    return struct.pack('<I', len(data)) + bytes(data)


def error_reply(sequence, error, request):
    return reply(sequence, error, words(request))


def reply_array(prefix, raw):
    """Body bytes of `prefix` followed by an array item; offsets count from
    the packet start (12 bytes of header)."""
    body = bytearray(prefix)
    body.append(0)
    while (12 + len(body)) % 4:
        body.append(0)
    return bytes(body) + raw


def reply_null(prefix):
    return prefix + b'\x02'


# ---------------------------------------------------------------- sessions


class Session:
    """A server started over two fresh pipes (or, with socket_output, its
    replies over a socket pair; with one_socket, requests and replies over
    one socket end, given as both -i and -o). With keep_output the client
    keeps its own copy of the server's output end, as output_copy; with
    keep_input, of the server's input end, as input_copy. With standard,
    the server gets the two pipes as its standard input and output, -i 0
    -o 1."""

    def __init__(self, exe, log=True, args=None, pass_fds=(), socket_output=False, keep_output=False, env_extra=None,
                 keep_input=False, one_socket=False, preexec=None, standard=False):
        self.log_path = None
        env = dict(os.environ)
        env.update(env_extra or {})
        if log:
            fd, self.log_path = tempfile.mkstemp(prefix='vdserver_log_', dir=scratch())
            os.close(fd)
            env['VDSERVER_FAKE_LOG'] = self.log_path
        self.one_socket = one_socket
        if one_socket:
            ours, theirs = socket.socketpair()
            self.to_server = ours.detach()
            self.from_server = os.dup(self.to_server)
            server_in = theirs.detach()
            server_out = os.dup(server_in)
        else:
            server_in, self.to_server = os.pipe()
            if socket_output:
                ours, theirs = socket.socketpair()
                self.from_server, server_out = ours.detach(), theirs.detach()
            else:
                self.from_server, server_out = os.pipe()
        if standard:
            words, stdin, stdout = ['-i', '0', '-o', '1'], server_in, server_out
        else:
            words = args(server_in, server_out) if args else ['-i', str(server_in), '-o', str(server_out)]
            stdin, stdout = None, subprocess.DEVNULL
        # As standard descriptors the pipes are passed at those numbers only.
        passed = tuple(pass_fds) if standard else (server_in, server_out) + tuple(pass_fds)
        self.proc = subprocess.Popen(EMULATOR + [exe] + words, pass_fds=passed, env=env, stdin=stdin, stdout=stdout,
                                     stderr=subprocess.PIPE, preexec_fn=preexec)
        self.input_copy = server_in if keep_input else None
        if not keep_input:
            os.close(server_in)
        self.output_copy = server_out if keep_output else None
        if not keep_output:
            os.close(server_out)
        self.pending = b''

    def send(self, data, chunk=None):
        view = memoryview(data)
        step = chunk or len(view) or 1
        while len(view):
            n = os.write(self.to_server, view[:step])
            view = view[n:]

    def read_exact(self, n):
        while len(self.pending) < n:
            ready, _, _ = select.select([self.from_server], [], [], TIMEOUT)
            if not ready:
                raise AssertionError('server sent nothing for %.0f s' % TIMEOUT)
            chunk = os.read(self.from_server, 65536)
            if not chunk:
                raise AssertionError('server closed its output')
            self.pending += chunk
        out, self.pending = self.pending[:n], self.pending[n:]
        return out

    def read_packet(self):
        head = self.read_exact(4)
        (length,) = struct.unpack('<I', head)
        assert length % 4 == 0, 'reply length %d not a multiple of 4' % length
        return head + self.read_exact(length)

    def finish(self):
        """Closes the input; returns (exit status, stderr, log lines)."""
        if self.one_socket:  # the replies come back over the same socket
            with socket.socket(fileno=os.dup(self.to_server)) as ours:
                ours.shutdown(socket.SHUT_WR)
        os.close(self.to_server)
        for copy in (self.input_copy, self.output_copy):
            if copy is not None:
                os.close(copy)  # else the replies would never end
        try:
            _, err = self.proc.communicate(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            raise
        rest = b''
        while True:
            chunk = os.read(self.from_server, 65536)
            if not chunk:
                break
            rest += chunk
        os.close(self.from_server)
        self.pending += rest
        return self.proc.returncode, err.decode(errors='replace'), self.log()

    def terminate(self, wait=STOP_WAIT):
        """Sends SIGTERM; True when the server ended within `wait` seconds
        (a server that did not is killed)."""
        self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(wait)
            return True
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return False

    def log(self):
        if not self.log_path:
            return []
        with open(self.log_path) as f:
            return f.read().splitlines()


def scratch():
    path = os.environ.get('TW_TEST_TMP') or tempfile.gettempdir()
    os.makedirs(path, exist_ok=True)
    return path


# ---------------------------------------------------------------- request table
#
# Each row: (1.0 request or None, 0.2 request or None, procedure, shape). A
# shape builds the arguments after the printer context into a packet and
# returns (logged arguments in the procedure's order, reply kind). Reply
# kinds: none, empty, word, float, ctm, list, text.

def s_none(g, p):
    return [], 'none'


def s_empty(g, p):
    return [], 'empty'


def s_word(g, p):
    p.word(7001)
    return ['7001'], 'none'


def s_get(g, p):
    return ['*0'], 'word'  # the out word starts at 0


def s_float_set(g, p):
    p.word(float_bits(0.75))
    return ['f%08x' % float_bits(0.75)], 'none'


def s_float_get(g, p):
    return ['*0'], 'float'


def s_text_in(g, p):
    return ['@%d' % p.string('key=value;%s' % g)], 'none'


def s_ctm_set(g, p):
    return ['@%d' % p.array(struct.pack('<6f', 1, 0, 0, 1, 10, 20))], 'none'


def s_ctm_get(g, p):
    return ['*0'], 'ctm'


def s_brush(g, p):
    p.word(3).word(11).word(12).word(13).word(14).word(5).word(6).word(0)
    pattern = p.array(words(1, 8, 2, 4) + bytes(range(8)))
    return ['brush(3,11,12,13,14,5,6,@%d)' % pattern], 'none'


def s_two_words(g, p):
    p.word(-300).word(400)
    return ['-300', '400'], 'none'


def array_of(elem, order='count_first'):
    def shape(g, p):
        p.word(3)
        offset = p.array(bytes(range(3 * elem)))
        args = ['3', '@%d' % offset]
        return (args if order == 'count_first' else args[::-1]), 'none'
    return shape


def s_line_path(g, p):
    p.word(1).word(2)
    return ['1', '2', '@%d' % p.array(words(1, 2, 3, 4))], 'none'


def s_polygon(g, p):
    p.word(2)
    counts = p.array(words(2, 3))
    points = p.array(words(*range(10)))
    return ['2', '@%d' % counts, '@%d' % points], 'none'


def s_arc(g, p):
    values = list(range(-5, 5))
    for v in values:
        p.word(v)
    return [str(v) for v in values], 'none'


def s_bitmap_text(g, p):
    p.word(20).word(3).word(17)  # width, height, pitch: (17 / 8) x 3 = 6 bytes
    return ['20', '3', '17', '@%d' % p.array(bytes(6))], 'none'


def s_image10(g, p):
    values = [5, 2, 8, 0, 10, 4]  # source w, h, pitch, format, dest w, h
    for v in values:
        p.word(v)
    return [str(v) for v in values] + ['@%d' % p.array(bytes(range(16)))], 'none'


def s_start_image10(g, p):
    values = [5, 2, 8, 1, 10, 4]
    for v in values:
        p.word(v)
    return [str(v) for v in values], 'none'


def s_image02(g, p):
    for v in (5, 2, 24, 0):
        p.word(v)
    p.block(words(0, 0, 2560, 1024)).word(6)
    return ['5', '2', '24', '0', 'r(0,0,2560,1024)', '6', '@%d' % p.array(b'abcdef')], 'none'


def s_start_image02(g, p):
    for v in (5, 2, 1, 1):
        p.word(v)
    p.block(words(1, 2, 3, 4))
    return ['5', '2', '1', '1', 'r(1,2,3,4)'], 'none'


def list_query(order):
    def shape(g, p):
        p.word(3)  # capacity
        count, buf = '*3', '*0'
        return ([count, buf] if order == 'count_first' else [buf, count]), 'list'
    return shape


def s_text_query(g, p):
    p.word(4).word(64).word(0)  # query flag, size, no-buffer flag
    return (['4', '*64', 'buf'] if g == '10' else ['4', '64', 'buf']), 'text'


ROWS = [
    (1, 101, 'ClosePrinter', s_empty),
    (2, 102, 'StartJob', s_text_in),
    (3, 103, 'EndJob', s_empty),
    (4, None, 'AbortJob', s_empty),
    (5, 104, 'StartDoc', s_text_in),
    (6, 105, 'EndDoc', s_empty),
    (7, 106, 'StartPage', s_text_in),
    (8, 107, 'EndPage', s_empty),
    (9, 108, 'QueryDeviceCapability', s_text_query),
    (10, 109, 'QueryDeviceInfo', s_text_query),
    (11, 110, 'ResetCTM', s_none),
    (12, 111, 'SetCTM', s_ctm_set),
    (13, 112, 'GetCTM', s_ctm_get),
    (14, 113, 'InitGS', s_none),
    (15, 114, 'SaveGS', s_none),
    (16, 115, 'RestoreGS', s_none),
    (17, None, 'QueryColorSpace', list_query('count_first')),
    (None, 116, 'QueryColorSpace', list_query('buffer_first')),
    (18, 117, 'SetColorSpace', s_word),
    (19, 118, 'GetColorSpace', s_get),
    (None, 119, 'QueryROP', list_query('count_first')),
    (None, 120, 'SetROP', s_word),
    (None, 121, 'GetROP', s_get),
    (20, 122, 'SetFillMode', s_word),
    (21, 123, 'GetFillMode', s_get),
    (22, 124, 'SetAlphaConstant', s_float_set),
    (23, 125, 'GetAlphaConstant', s_float_get),
    (24, 126, 'SetLineWidth', s_word),
    (25, 127, 'GetLineWidth', s_get),
    (26, None, 'SetLineDash', array_of(4)),
    (None, 128, 'SetLineDash', array_of(4, 'array_first')),
    (27, None, 'GetLineDash', list_query('count_first')),
    (None, 129, 'GetLineDash', list_query('buffer_first')),
    (28, 130, 'SetLineDashOffset', s_word),
    (29, 131, 'GetLineDashOffset', s_get),
    (30, 132, 'SetLineStyle', s_word),
    (31, 133, 'GetLineStyle', s_get),
    (32, 134, 'SetLineCap', s_word),
    (33, 135, 'GetLineCap', s_get),
    (34, 136, 'SetLineJoin', s_word),
    (35, 137, 'GetLineJoin', s_get),
    (36, 138, 'SetMiterLimit', s_word),
    (37, 139, 'GetMiterLimit', s_get),
    (38, 140, 'SetPaintMode', s_word),
    (39, 141, 'GetPaintMode', s_get),
    (40, 142, 'SetStrokeColor', s_brush),
    (41, 143, 'SetFillColor', s_brush),
    (42, 144, 'SetBgColor', s_brush),
    (43, 145, 'NewPath', s_none),
    (44, 146, 'EndPath', s_none),
    (45, 147, 'StrokePath', s_none),
    (46, 148, 'FillPath', s_none),
    (47, 149, 'StrokeFillPath', s_none),
    (48, 150, 'SetClipPath', s_word),
    (49, 151, 'ResetClipPath', s_none),
    (50, 152, 'SetCurrentPoint', s_two_words),
    (51, 153, 'LinePath', s_line_path),
    (52, 154, 'PolygonPath', s_polygon),
    (53, 155, 'RectanglePath', array_of(16)),
    (54, 156, 'RoundRectanglePath', array_of(24)),
    (55, 157, 'BezierPath', array_of(8)),
    (56, 158, 'ArcPath', s_arc),
    (None, 159, 'DrawBitmapText', s_bitmap_text),
    (57, None, 'DrawImage', s_image10),
    (None, 160, 'DrawImage', s_image02),
    (58, None, 'StartDrawImage', s_start_image10),
    (None, 161, 'StartDrawImage', s_start_image02),
    (59, 162, 'TransferDrawImage', array_of(1)),
    (60, 163, 'EndDrawImage', s_none),
    (61, 164, 'StartScanline', s_word),
    (62, 165, 'Scanline', array_of(8)),
    (63, 166, 'EndScanline', s_none),
    (64, 167, 'StartRaster', s_word),
    (65, 168, 'TransferRasterData', array_of(1)),
    (66, 169, 'SkipRaster', s_word),
    (67, 170, 'EndRaster', s_none),
    (68, 171, 'StartStream', s_none),
    (69, 172, 'TransferStreamData', array_of(1)),
    (70, 173, 'EndStream', s_none),
]

# Empty slots of the built-in driver (the fake's "holes" model).
DRIVER_LACKS_10 = {9, 10, 22, 23, 54, 56} | set(range(61, 71))
DRIVER_LACKS_02 = {8, 9, 24, 25, 40, 41, 56, 58, 59} | set(range(64, 74))


def requests():
    """Every request but OpenPrinter: (generation, number, name, shape)."""
    out = []
    for r10, r02, name, shape in ROWS:
        if r10 is not None:
            out.append(('10', r10, name, shape))
        if r02 is not None:
            out.append(('02', r02, name, shape))
    return sorted(out, key=lambda row: row[1])


def expected_success_reply(g, number, kind, sequence):
    slot = number % 100
    if kind == 'none':
        return None
    if kind == 'empty':
        return reply(sequence, number)
    if kind == 'word':
        return reply(sequence, number, words((1000 if g == '10' else 2000) + slot))
    if kind == 'float':
        return reply(sequence, number, words(float_bits(1.5)))
    if kind == 'ctm':
        return reply(sequence, number, reply_array(b'', struct.pack('<6f', 1.5, 2, 3, 4, 5, 6)))
    if kind == 'list':
        return reply(sequence, number, reply_array(words(3), words(10 * slot, 10 * slot + 1, 10 * slot + 2)))
    if kind == 'text':
        text = b'fake device text\0'
        prefix = words(len(text)) if g == '10' else b''
        return reply(sequence, number, reply_array(prefix, text))
    raise ValueError(kind)


def open_both(session, model='full', sequence=1):
    """OpenPrinter of both generations; returns the two replies."""
    p10 = Packet(sequence, 0).word(9)
    p10.string(model)
    p10.block(words(1, 0))
    p02 = Packet(sequence + 1, 100).word(9)
    p02.string(model)
    session.send(p10.bytes() + p02.bytes())
    return session.read_packet(), session.read_packet()


def open_reply(sequence, number, present):
    body = words(len(present))
    body = reply_array(body, bytes(present)) + words(PRINTER)
    return reply(sequence, number, body)


def build_all(context, first_sequence=100):
    """Packets of every request with the given printer context, and the
    expectations: [(number, logged line, reply kind, sequence)]."""
    stream = b''
    expected = []
    for i, (g, number, name, shape) in enumerate(requests()):
        sequence = first_sequence + i
        p = Packet(sequence, number).word(context)
        args, kind = shape(g, p)
        stream += p.bytes()
        expected.append((g, number, ' '.join([g, name, str(context)] + args), kind, sequence))
    return stream, expected


# ---------------------------------------------------------------- tests


class ProtocolTest(unittest.TestCase):
    maxDiff = None

    def start(self, exe=None, **kw):
        session = Session(exe or FAKE, **kw)
        self.assertEqual(session.read_packet(), reply(1, 1000), 'ready packet')
        return session

    def serve_all(self, chunk=None):
        """Opens both generations, sends every request (ctx = PRINTER) in
        the given write size, and returns (replies, log, expected)."""
        s = self.start()
        open_both(s)
        stream, expected = build_all(PRINTER)
        s.send(stream, chunk)
        replies = []
        for g, number, line, kind, sequence in expected:
            want = expected_success_reply(g, number, kind, sequence)
            if want is not None:
                replies.append(s.read_packet())
        status, err, log = s.finish()
        self.assertEqual(status, 2, err)
        self.assertEqual(err, '')
        return replies, log, expected

    def test_open_replies_and_presence(self):
        rows = [
            ('full', [1] * 71, [1] * 74, 'every slot filled'),
            ('holes', [0 if i in DRIVER_LACKS_10 else 1 for i in range(71)],
             [0 if i in DRIVER_LACKS_02 else 1 for i in range(74)], 'the built-in driver\'s empty slots'),
        ]
        for model, present10, present02, why in rows:
            with self.subTest(why=why):
                s = self.start()
                r10, r02 = open_both(s, model, sequence=7)
                self.assertEqual(r10, open_reply(7, 0, present10))
                self.assertEqual(r02, open_reply(8, 100, present02))
                status, _, log = s.finish()
                self.assertEqual(status, 2)
                self.assertEqual(log, ['10 OpenPrinter 9 "%s" 1 0' % model, '02 OpenPrinter 9 "%s"' % model])

    def test_open_counts_and_failure(self):
        s = self.start()
        cases = [  # (packet, expected reply, why)
            (Packet(3, 100).word(4), 'fail', error_reply(3, -1, 100), 'failed 0.2 open answers its error'),
            (Packet(4, 0).word(4), 'fail', error_reply(4, -1, 0), 'failed 1.0 open answers its error'),
            (Packet(5, 100).word(4), 'count99', open_reply(5, 100, [1] * 74), 'slot count capped at the table'),
            (Packet(6, 100).word(4), 'countneg', open_reply(6, 100, []), 'negative slot count sends none'),
        ]
        for p, model, want, why in cases:
            with self.subTest(why=why):
                p.string(model)
                if p.data[8] == 0:
                    p.block(words(1, 0))
                s.send(p.bytes())
                self.assertEqual(s.read_packet(), want)
        p = Packet(9, 100).word(4)
        p.null()
        s.send(p.bytes())
        self.assertEqual(s.read_packet(), open_reply(9, 100, [1] * 74), 'null model string')
        self.assertEqual(s.finish()[2][-1], '02 OpenPrinter 4 null')

    def test_every_request_reaches_its_procedure(self):
        replies, log, expected = self.serve_all()
        self.assertEqual(log[2:], [line for _, _, line, _, _ in expected])
        want = [expected_success_reply(g, n, kind, seq) for g, n, _, kind, seq in expected]
        self.assertEqual(replies, [w for w in want if w is not None])

    def test_fragmentation_gives_the_same_replies(self):
        whole = self.serve_all()
        for chunk, why in ((1, 'one byte per write'), (4093, 'odd-sized writes')):
            with self.subTest(why=why):
                self.assertEqual(self.serve_all(chunk)[:2], whole[:2])

    def test_failing_procedures_answer_their_error(self):
        s = self.start()
        open_both(s)
        stream, expected = build_all(-2)
        s.send(stream)
        got = [s.read_packet() for _ in expected]
        status, _, log = s.finish()
        self.assertEqual(got, [error_reply(seq, -2, n) for _, n, _, _, seq in expected])
        self.assertEqual(log[2:], [line for _, _, line, _, _ in expected])

    def test_requests_before_open_and_empty_slots(self):
        s = self.start()
        stream, expected = build_all(PRINTER)
        s.send(stream)
        got = [s.read_packet() for _ in expected]
        self.assertEqual(got, [error_reply(seq, -3, n) for _, n, _, _, seq in expected], 'bad context')
        open_both(s, 'holes')
        stream, expected = build_all(PRINTER, 500)
        s.send(stream)
        for g, number, line, kind, sequence in expected:
            lacks = (DRIVER_LACKS_10 if g == '10' else DRIVER_LACKS_02)
            if number % 100 in lacks:
                self.assertEqual(s.read_packet(), error_reply(sequence, -4, number), line)
            else:
                want = expected_success_reply(g, number, kind, sequence)
                if want is not None:
                    self.assertEqual(s.read_packet(), want, line)
        status, _, log = s.finish()
        self.assertEqual(status, 2)
        called = [line for g, n, line, _, _ in expected
                  if n % 100 not in (DRIVER_LACKS_10 if g == '10' else DRIVER_LACKS_02)]
        self.assertEqual(log[2:], called)

    def test_list_queries(self):
        lst = lambda slot: words(10 * slot, 10 * slot + 1, 10 * slot + 2)
        rows = [  # (request, capacity, context, expected body or error, why)
            (17, 0, 1, words(3), 'capacity 0: the count only'),
            (17, 2, 1, words(3), 'too small: the count only'),
            (17, 3, 1, reply_array(words(3), lst(17)), 'fits: count and list'),
            (17, 5, 1, reply_array(words(3), lst(17)), 'larger capacity'),
            (17, -4, 1, words(3), 'negative capacity supplies no buffer'),
            (17, 0, -6, words(0), '1.0 colour spaces: -6 without buffer is a success'),
            (17, 4, -6, ('error', -6), '1.0 colour spaces: -6 with a big enough buffer is an error'),
            (27, 4, -6, reply_array(words(4), bytes(16)), '1.0 GetLineDash: -6 is always a success'),
            (116, 4, -6, reply_array(words(4), bytes(16)), '0.2 numbers its parameter error -6 as well'),
            (119, 1, 1, words(3), '0.2 QueryROP too small'),
            (129, 3, 1, reply_array(words(3), lst(29)), '0.2 GetLineDash fits'),
            (27, 1 << 30, 1, reply_array(words(3), lst(27)), 'huge capacity is capped, not allocated'),
            (116, 3, -2, ('error', -2), 'other failures are errors'),
        ]
        s = self.start()
        open_both(s)
        for i, (number, capacity, context, want, why) in enumerate(rows):
            with self.subTest(why=why):
                s.send(Packet(20 + i, number).word(context).word(capacity).bytes())
                if isinstance(want, tuple):
                    self.assertEqual(s.read_packet(), error_reply(20 + i, want[1], number))
                else:
                    self.assertEqual(s.read_packet(), reply(20 + i, number, want))
        s.finish()

    def test_text_queries(self):
        text = b'fake device text\0'
        rows = [  # (request, size, no-buffer flag, context, expected body or error, why)
            (9, 64, 0, 1, reply_array(words(17), text), 'fits'),
            (9, 64, 1, 1, reply_null(words(17)), 'no-buffer flag: size only'),
            (9, 0, 0, 1, reply_null(words(17)), 'size 0 means no buffer'),
            (9, 5, 0, 1, reply_array(words(17), b'\0'), 'too small: needed size, untouched text'),
            (10, 64, 0, -2, ('error', -2), 'failure'),
            (108, 64, 0, 1, reply_array(b'', text), '0.2 fits'),
            (108, 5, 0, 1, ('error', -6), '0.2: any failure is an error'),
            (109, 0, 0, 1, ('error', -6), '0.2 without buffer'),
            (9, 1 << 30, 0, 1, reply_array(words(17), text), 'huge size is capped'),
        ]
        s = self.start()
        open_both(s)
        for i, (number, size, nobuf, context, want, why) in enumerate(rows):
            with self.subTest(why=why):
                s.send(Packet(30 + i, number).word(context).word(3).word(size).word(nobuf).bytes())
                if isinstance(want, tuple):
                    self.assertEqual(s.read_packet(), error_reply(30 + i, want[1], number))
                else:
                    self.assertEqual(s.read_packet(), reply(30 + i, number, want))
        s.finish()

    def test_argument_edge_cases(self):
        s = self.start()
        open_both(s)
        cases = []

        p = Packet(40, 26).word(PRINTER).word(0)
        off = p.array(b'')
        cases.append((p, '10 SetLineDash 42 0 @%d' % off, 'zero dashes still carry an array'))
        p = Packet(41, 128).word(PRINTER).word(0)
        p.null()
        cases.append((p, '02 SetLineDash 42 null 0', 'zero dashes as a null array'))
        p = Packet(42, 41).word(PRINTER)
        for v in (1, 2, 3, 4, 5, 6, 7, 1):
            p.word(v)
        cases.append((p, '10 SetFillColor 42 brush(1,2,3,4,5,6,7,null)', 'pattern-absent flag'))
        p = Packet(43, 143).word(PRINTER)
        for v in (1, 2, 3, 4, 5, 6, 7, 0):
            p.word(v)
        p.null()
        cases.append((p, '02 SetFillColor 42 brush(1,2,3,4,5,6,7,null)', 'null pattern array'))
        p = Packet(44, 2).word(PRINTER)
        p.null()
        cases.append((p, '10 StartJob 42 null', 'null string'))
        p = Packet(45, 52).word(PRINTER).word(0)
        counts = p.array(b'')
        p.null()
        cases.append((p, '10 PolygonPath 42 0 @%d null' % counts, 'no polygons'))
        p = Packet(46, 154).word(PRINTER).word(1)
        counts = p.array(words(0))
        pts = p.array(b'')
        cases.append((p, '02 PolygonPath 42 1 @%d @%d' % (counts, pts), 'a polygon of no vertices'))

        for p, _, _ in cases:
            s.send(p.bytes())
        # Untouched out word and echo of any sequence number.
        s.send(Packet(0xFFFFFFFF, 25).word(7).bytes())
        self.assertEqual(s.read_packet(), reply(0xFFFFFFFF, 25, words(0)))
        s.send(Packet(0x80000000, 127).word(1).bytes())
        self.assertEqual(s.read_packet(), reply(0x80000000, 127, words(2027)))
        status, _, log = s.finish()
        self.assertEqual(status, 2)
        self.assertEqual(log[2:2 + len(cases)], [line for _, line, _ in cases])

    def test_sigterm(self):
        s = self.start()
        s.proc.send_signal(signal.SIGTERM)
        s.proc.wait(TIMEOUT)
        self.assertEqual(s.proc.returncode, -signal.SIGTERM, 'before OpenPrinter: default action')
        s = self.start()
        open_both(s)
        s.send(Packet(60, 19).word(PRINTER).bytes())
        s.read_packet()
        s.proc.send_signal(signal.SIGTERM)
        s.proc.wait(TIMEOUT)
        status, err, log = s.finish()
        self.assertEqual((status, err), (0, ''))
        self.assertEqual(log[-1], 'stop')

    def test_sigterm_while_the_client_reads_no_replies(self):
        # The client keeps sending requests that have replies and reads none:
        # the reply pipe fills, the server blocks writing a reply, and the
        # request pipe fills behind it. SIGTERM must still stop the server,
        # cleanly (the stop hook runs) rather than by the grace timer.
        rows = [  # (replies over a socket, requests sent, why)
            (False, 16 * 1024, 'reply pipe: waited for, then written a pipe buffer at a time'),
            (True, 64 * 1024, 'reply socket: sent without waiting'),
        ]
        for socket_output, count, why in rows:
            with self.subTest(why=why):
                s = self.start(socket_output=socket_output)
                open_both(s)
                request = Packet(60, 25).word(PRINTER).bytes()  # GetLineWidth
                flood = memoryview(request * count)  # far more than both directions hold
                os.set_blocking(s.to_server, False)
                stalled = 0
                while len(flood) and stalled < 5:
                    try:
                        flood = flood[os.write(s.to_server, flood):]
                        stalled = 0
                    except BlockingIOError:
                        stalled += 1
                        time.sleep(0.05)
                self.assertTrue(len(flood), 'the server kept reading: nothing blocked it')
                self.assertTrue(s.terminate(), 'SIGTERM did not stop a server blocked on its replies')
                status, err, log = s.finish()
                self.assertEqual((status, err), (0, ''))
                self.assertEqual(log[-1], 'stop')

    def test_output_flags_stay_the_clients(self):
        # Status flags belong to the open file description, which the
        # client's copy of the output end shares with the server's: the
        # server must not turn the client's end non-blocking.
        rows = [(False, 'reply pipe'), (True, 'reply socket')]
        for socket_output, why in rows:
            with self.subTest(why=why):
                s = self.start(socket_output=socket_output, keep_output=True)
                self.assertTrue(os.get_blocking(s.output_copy))
                open_both(s)  # installs the SIGTERM handler
                seq = 77
                s.send(Packet(seq, 25).word(PRINTER).bytes())
                self.assertEqual(s.read_packet(), reply(seq, 25, words(1025)), 'replies still flow')
                self.assertTrue(os.get_blocking(s.output_copy), 'the client end turned non-blocking')
                status, _, _ = s.finish()
                self.assertEqual(status, 2)

    def test_the_input_turns_non_blocking(self):
        # The one change the server makes to a descriptor: at start-up the
        # input's status flags become O_NONBLOCK alone. Every copy that
        # shares the input's open file description sees it: a copy of the
        # input pipe's read end, and, when one socket end serves as both -i
        # and -o, the output too. The reply end of separate pipes or
        # sockets keeps its flags (test_output_flags_stay_the_clients).
        rows = [(dict(keep_input=True), 'input_copy', 'a kept copy of the input pipe'),
                (dict(one_socket=True, keep_output=True), 'output_copy', 'one socket as -i and -o')]
        for options, copy, why in rows:
            with self.subTest(why=why):
                s = self.start(**options)
                open_both(s)
                seq = 78
                s.send(Packet(seq, 25).word(PRINTER).bytes())
                self.assertEqual(s.read_packet(), reply(seq, 25, words(1025)), 'replies still flow')
                flags = fcntl.fcntl(getattr(s, copy), fcntl.F_GETFL)
                self.assertEqual(flags & ~os.O_ACCMODE & ~getattr(os, 'O_LARGEFILE', 0), os.O_NONBLOCK)
                status, _, _ = s.finish()
                self.assertEqual(status, 2)

    def test_sigterm_during_a_long_request(self):
        # A procedure that computes for a minute and is not cut short by the
        # signal: the stop must not wait for it. The grace timer ends the
        # server with 0 before the request ends, so the stop hook never runs.
        s = self.start(env_extra={'VDSERVER_FAKE_BUSY': '1'})
        open_both(s)
        s.send(Packet(61, 24).word(8).word(1).bytes())  # SetLineWidth of the busy context
        deadline = time.monotonic() + TIMEOUT
        while not s.log()[-1:] == ['10 SetLineWidth 8 1'] and time.monotonic() < deadline:
            time.sleep(0.02)
        self.assertEqual(s.log()[-1], '10 SetLineWidth 8 1', 'the request never started')
        self.assertTrue(s.terminate(), 'SIGTERM waited for the request')
        status, err, log = s.finish()
        self.assertEqual((status, err), (0, ''))
        self.assertEqual(log[-1], '10 SetLineWidth 8 1', 'the request never returned')


class ServerEdgeTest(unittest.TestCase):
    """The shipped binary: command line, end of input, bad packets."""

    def run_args(self, args):
        proc = subprocess.run(EMULATOR + [REAL] + args, stdin=subprocess.DEVNULL, capture_output=True, timeout=TIMEOUT)
        return proc.returncode, proc.stderr.decode()

    def test_command_line(self):
        usage = 'Usage:%s -i <inputFd> -o <outputFd>\n' % REAL
        rows = [
            ([], 'no descriptors'),
            (['-i', '0'], 'no output descriptor'),
            (['-o', '1'], 'no input descriptor'),
            (['-x', '1'], 'unknown option'),
            (['-i', '0', '-o'], '-o as the last word'),
            (['-i'], '-i as the last word'),
            (['-i', 'abc', '-o', '1'], 'descriptor not a number'),
            (['-i', '3x', '-o', '1'], 'descriptor with trailing text'),
            (['-i', '-1', '-o', '1'], 'negative input descriptor'),
            (['-i', '0', '-o', '-5'], 'negative output descriptor'),
            (['-', '0'], 'a lone dash'),
        ]
        for args, why in rows:
            with self.subTest(why=why):
                self.assertEqual(self.run_args(args), (2, usage))

    def test_accepted_command_lines(self):
        rows = [
            (lambda i, o: ['-i3', str(i), '-o', str(o)], '-i3 counts as -i'),
            (lambda i, o: ['name', '-i', str(i), '-o', str(o), 'trailing'], 'name words are ignored'),
            (lambda i, o: ['-i', '99', '-o', str(o), '-input', str(i)], 'a later -i overrides'),
        ]
        for args, why in rows:
            with self.subTest(why=why):
                s = Session(REAL, log=False, args=args)
                self.assertEqual(s.read_packet(), reply(1, 1000))
                self.assertEqual(s.finish()[:2], (2, ''), 'end of input: status 2, no message')

    def expect_exit(self, data, message='', chunk=None, why='', message_pattern=None):
        s = Session(REAL, log=False)
        self.assertEqual(s.read_packet(), reply(1, 1000))
        try:
            s.send(data, chunk)
        except BrokenPipeError:
            pass
        status, err, _ = s.finish()
        self.assertEqual(status, 2, why)
        if message_pattern is None:
            self.assertEqual(err, message, why)
        else:
            self.assertRegex(err, message_pattern, why)
        return s.pending

    def test_unknown_request_numbers(self):
        for number in (71, 72, 99, 174, 1000, -1):
            with self.subTest(number=number):
                self.expect_exit(raw_packet(8, 1, number),
                                 'oprpc_mainLoop(2559) Unknown request number [%d]\n' % number)

    def test_requests_of_the_shipped_server_before_a_printer(self):
        p = Packet(5, 0).word(3)
        p.string('any model')
        p.block(words(1, 0))
        # The shipped server's layer is not installed here: it says which
        # path failed and why, and the client still gets the procedure's
        # error code.
        replies = self.expect_exit(
            p.bytes() + Packet(6, 125).word(1).bytes(),
            message_pattern=r'\Avdserver: cannot load the printer-language layer /\S+: .+\n\Z')
        self.assertEqual(replies, error_reply(5, -1, 0) + error_reply(6, -3, 125))

    def test_malformed_packets(self):
        def pkt(number, build):
            p = Packet(1, number).word(1)
            build(p)
            return p.bytes()

        rows = [
            (raw_packet(10, 1, 11) + b'\0\0', 'length not a multiple of 4'),
            (raw_packet(4, 1, 11), 'length below the header'),
            (raw_packet(0, 1, 11), 'zero length'),
            (raw_packet(0xFFFFFFFC, 1, 11), 'length negative as a signed word'),
            (raw_packet(0x7FFFFFF8, 1, 11), 'huge length'),
            (raw_packet(64 << 20, 1, 11), 'just above the cap'),
            (raw_packet(8, 1, 11)[:10], 'truncated header'),
            (raw_packet(16, 1, 11, words(1)), 'packet cut short by the end of input'),
            (pkt(26, lambda p: (p.word(-1), p.array(b''))), 'negative array count'),
            (pkt(53, lambda p: (p.word(0x10000001), p.array(bytes(16)))), 'count x 16 overflows 32 bits'),
            (pkt(26, lambda p: (p.word(4), p.array(words(1, 2, 3)))), 'array shorter than its count'),
            (pkt(26, lambda p: (p.word(2), p.null())), 'null array with a count'),
            (pkt(12, lambda p: p.null()), 'null CTM'),
            (pkt(2, lambda p: p.array(b'no terminator')), 'string without its NUL'),
            (pkt(2, lambda p: p.tag(1)), 'array tag 1'),
            (pkt(2, lambda p: p.tag(3)), 'array tag 3'),
            (pkt(2, lambda p: None), 'string item missing'),
            (pkt(18, lambda p: None), 'word missing'),
            (pkt(52, lambda p: (p.word(1), p.array(words(3)), p.array(words(1, 2, 3, 4)))),
             'vertex counts exceed the points'),
            (pkt(154, lambda p: (p.word(2), p.array(words(-1, 1)), p.array(words(1, 2)))),
             'negative vertex count'),
            (pkt(52, lambda p: (p.word(2), p.array(words(0x7FFFFFFF, 0x7FFFFFFF)), p.array(b''))),
             'vertex sum beyond 32 bits'),
            (pkt(41, lambda p: ([p.word(0) for _ in range(8)], p.array(words(0, 8, 100, 8) + bytes(40)))),
             'brush pattern longer than its packet'),
            (pkt(41, lambda p: ([p.word(0) for _ in range(8)], p.array(words(0, 8, 0x10000, 0x10000)))),
             'brush pattern size overflowing 32 bits'),
            (pkt(41, lambda p: ([p.word(0) for _ in range(8)], p.array(words(0, 8)))),
             'brush pattern header cut short'),
            (pkt(57, lambda p: ([p.word(v) for v in (1, 0x10000, 0x10000, 0, 1, 1)], p.array(b''))),
             'image height x pitch beyond 32 bits'),
            (pkt(57, lambda p: ([p.word(v) for v in (1, -2, -8, 0, 1, 1)], p.array(bytes(16)))),
             'negative image height and pitch'),
            (pkt(159, lambda p: ([p.word(v) for v in (1, -2, -16)], p.array(bytes(4)))),
             'negative bitmap height and pitch'),
            (pkt(160, lambda p: ([p.word(v) for v in (1, 1, 8, 0)], p.block(bytes(12)))),
             'rectangle block cut short'),
            (pkt(0, lambda p: None), 'OpenPrinter without its model'),
        ]
        for data, why in rows:
            with self.subTest(why=why):
                self.expect_exit(data, why=why)

    def test_byte_by_byte_stream_then_bad_packet(self):
        good = Packet(1, 19).word(1).bytes()
        replies = self.expect_exit(good * 3 + raw_packet(6, 1, 1), chunk=1)
        self.assertEqual(replies, error_reply(1, -3, 19) * 3)


def write_seeds(folder):
    """Seed inputs of the fuzz target: a flag byte (1: both generations are
    opened first) and a client byte stream."""
    os.makedirs(folder, exist_ok=True)
    stream, _ = build_all(PRINTER)
    chunks = {}
    blob = b''
    for g, number, name, shape in requests():
        p = Packet(1, number).word(PRINTER)
        shape(g, p)
        blob += p.bytes()
        if len(blob) > 600:
            chunks['requests_%03d' % number] = b'\x01' + blob
            blob = b''
    chunks['requests_tail'] = b'\x01' + blob
    s_open = Packet(1, 0).word(3)
    s_open.string('m')
    s_open.block(words(1, 0))
    chunks['open10'] = b'\x00' + s_open.bytes() + Packet(2, 25).word(PRINTER).bytes()
    s_open = Packet(1, 100).word(3)
    s_open.string('m')
    chunks['open02'] = b'\x00' + s_open.bytes() + Packet(2, 116).word(PRINTER).word(2).bytes()
    chunks['text_queries'] = b'\x01' + Packet(1, 9).word(1).word(1).word(64).word(0).bytes() + \
        Packet(2, 108).word(1).word(1).word(4).word(0).bytes()
    for name, data in chunks.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(data)


def main():
    global FAKE, REAL
    parser = argparse.ArgumentParser()
    parser.add_argument('--fake')
    parser.add_argument('--real')
    parser.add_argument('--write-seeds')
    args, rest = parser.parse_known_args()
    if args.write_seeds:
        write_seeds(args.write_seeds)
        return 0
    FAKE, REAL = args.fake, args.real
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == '__main__':
    sys.exit(main())
