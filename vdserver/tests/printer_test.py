#!/usr/bin/env python3
"""Printers of the built-in OPVP 0.2 driver over the real pipes.

The server under test is vdserver_standin: the shipped server's sources
with the printer-language layer's path pointed at the stand-in layer, which
logs every call it receives (V5PL_STANDIN_LOG) and fails or leaves out the
slots a test names. Packets are built with the independent client of
protocol_test.py. The shipped binary is checked for the layer path it
carries and for the error of a missing layer.

Usage: printer_test.py --standin PATH --real PATH --layer-path TEXT [--write-seeds DIR]
"""
import argparse
import os
import resource
import select
import signal
import struct
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from protocol_test import (Packet, Session, error_reply, reply, reply_array,  # noqa: E402
                           scratch, words, EMULATOR, TIMEOUT, STOP_WAIT)

STANDIN = None
REAL = None
LAYER_PATH = None

# Empty slots of the 0.2 procedure table: job, document and page procedures
# (served by the job life cycle), device queries, alpha constant, paint mode,
# round rectangles, arcs, bitmap text, scanlines, raster and streams.
ABSENT = {8, 9, 24, 25, 40, 41, 56, 58, 59} | set(range(64, 74))


def fnv1a(data):
    h = 2166136261
    for b in data:
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return '%db#%08x' % (len(data), h)


def plugin_session(switches, **kw):
    """A LayerSession whose stand-in plug-in logs to a fresh file and runs
    with the given OEF_STANDIN_* switches; returns it and the log's path."""
    fd, oef_log = tempfile.mkstemp(prefix='oef_log_', dir=scratch())
    os.close(fd)
    saved = dict(os.environ)
    os.environ['OEF_STANDIN_LOG'] = oef_log
    os.environ.update(switches)
    try:
        return LayerSession(**kw), oef_log
    finally:
        os.environ.clear()
        os.environ.update(saved)


def plugin_calls(oef_log, collapse=False):
    """The plug-in's calls: each line's first word, with any sigterms= or
    sigpipe=, helper= or blocked= word it logged; with collapse, a call repeated
    in a row (a write retried) counts once."""
    names = []
    with open(oef_log) as f:
        for line in f.read().splitlines():
            call, *args = line.split(' ')
            names.append(' '.join([call] + [a for a in args if a.split('=')[0] in ('sigterms', 'sigpipe', 'helper', 'blocked')]))
    return [n for i, n in enumerate(names) if not (collapse and i and n == names[i - 1])]


class LayerSession(Session):
    """A vdserver_standin session whose stand-in layer logs to a fresh file
    and takes the given switches (V5PL_STANDIN_<name>=value)."""

    def __init__(self, exe=None, pass_fds=(), preexec=None, standard=False, **switches):
        fd, self.layer_log = tempfile.mkstemp(prefix='v5pl_log_', dir=scratch())
        os.close(fd)
        saved = dict(os.environ)
        os.environ['V5PL_STANDIN_LOG'] = self.layer_log
        for name, value in switches.items():
            os.environ['V5PL_STANDIN_' + name] = value
        try:
            Session.__init__(self, exe or STANDIN, log=False, pass_fds=pass_fds, preexec=preexec, standard=standard)
        finally:
            os.environ.clear()
            os.environ.update(saved)
        self.sequence = 1000
        assert self.read_packet() == reply(1, 1000), 'ready packet'

    def layer(self):
        with open(self.layer_log) as f:
            return f.read().splitlines()

    def request(self, number, *items):
        """Sends one request; items are words, or callables that add to the
        packet. Returns the sequence number used."""
        self.sequence += 1
        p = Packet(self.sequence, number)
        for item in items:
            if callable(item):
                item(p)
            else:
                p.word(item)
        self.send(p.bytes())
        return self.sequence

    def open(self, fd, model='TW-K100'):
        """OpenPrinter; returns the reply."""
        seq = self.request(100, fd, lambda p: p.string(model) if model is not None else p.null())
        return seq, self.read_packet()

    def sync(self):
        """A round trip, so every earlier request has been served."""
        seq = self.request(118, 0)  # GetColorSpace of no printer: -3
        self.assertion = self.read_packet()
        return self.assertion == error_reply(seq, -3, 118)


def open_reply(sequence, context, count=74):
    present = [0 if i in ABSENT else 1 for i in range(74)][:count]
    return reply(sequence, 100, reply_array(words(count), bytes(present)) + words(context))


def array(raw):
    return lambda p: p.array(raw)


def null(p):
    p.null()


def brush(space, c, x, y, pattern=None):
    def put(p):
        for v in [space] + list(c) + [x, y, 0 if pattern else 1]:
            p.word(v)
        if pattern:
            p.array(pattern)
    return put


PATTERN = words(1, 8, 2, 4) + bytes(range(8))
IMAGE = bytes(range(10))

# Every 0.2 request after OpenPrinter and ClosePrinter: (request, arguments
# after the printer context, layer lines with the handle as {h}, success
# reply body or None for no reply, why). Requests of empty slots are
# answered -4 without reaching the layer.
FORWARDING = [
    (110, [], ['32 ResetCTM {h}'], None, 'ResetCTM'),
    (111, [array(struct.pack('<6f', 1, 0, 0, 1, 10, 20))], ['30 SetCTM {h} [1 0 0 1 10 20]'], None, 'SetCTM'),
    (112, [], ['31 GetCTM {h} out'], reply_array(b'', struct.pack('<6f', 2, 0, 0, 2, 10, 20)), 'GetCTM'),
    (113, [], ['27 InitGS {h}'], None, 'InitGS'),
    (114, [], ['28 SaveGS {h}'], None, 'SaveGS'),
    (115, [], ['29 RestoreGS {h}'], None, 'RestoreGS'),
    (116, [4], ['35 QueryColorSpace {h} out/4'], reply_array(words(3), words(350, 351, 352)),
     'QueryColorSpace: buffer, count'),
    (117, [5], ['33 SetColorSpace {h} 5'], None, 'SetColorSpace'),
    (118, [], ['34 GetColorSpace {h} out'], words(3034), 'GetColorSpace'),
    (119, [2], ['38 QueryROP {h} out/2'], words(3), 'QueryROP: count, buffer; too small'),
    (120, [0xCC], ['36 SetROP {h} 204'], None, 'SetROP'),
    (121, [], ['37 GetROP {h} out'], words(3037), 'GetROP'),
    (122, [1], ['39 SetFillMode {h} 1'], None, 'SetFillMode'),
    (123, [], ['40 GetFillMode {h} out'], words(3040), 'GetFillMode'),
    (126, [7], ['43 SetLineWidth {h} 7'], None, 'SetLineWidth'),
    (127, [], ['44 GetLineWidth {h} out'], words(3044), 'GetLineWidth'),
    (128, [lambda p: (p.word(3), p.array(words(5, 6, 7)))], ['45 SetLineDash {h} [5 6 7] 3'], None,
     'SetLineDash: the count after the array'),
    (129, [3], ['46 GetLineDash {h} out/3'], reply_array(words(3), words(460, 461, 462)), 'GetLineDash'),
    (130, [8], ['47 SetLineDashOffset {h} 8'], None, 'SetLineDashOffset'),
    (131, [], ['48 GetLineDashOffset {h} out'], words(3048), 'GetLineDashOffset'),
    (132, [1], ['49 SetLineStyle {h} 1'], None, 'SetLineStyle'),
    (133, [], ['50 GetLineStyle {h} out'], words(3050), 'GetLineStyle'),
    (134, [2], ['51 SetLineCap {h} 2'], None, 'SetLineCap'),
    (135, [], ['52 GetLineCap {h} out'], words(3052), 'GetLineCap'),
    (136, [1], ['53 SetLineJoin {h} 1'], None, 'SetLineJoin'),
    (137, [], ['54 GetLineJoin {h} out'], words(3054), 'GetLineJoin'),
    (138, [10], ['55 SetMiterLimit {h} 10'], None, 'SetMiterLimit'),
    (139, [], ['56 GetMiterLimit {h} out'], words(3056), 'GetMiterLimit'),
    (142, [brush(3, (11, 12, 13, 14), 5, 6, PATTERN)],
     ['59 SetStrokeColor {h} brush(3,11,12,13,14,5,6,pat(1,8,2,4,%s))' % fnv1a(PATTERN[16:])], None,
     'SetStrokeColor with a pattern'),
    (143, [brush(1, (2, 3, 4, 5), 0, 0)], ['60 SetFillColor {h} brush(1,2,3,4,5,0,0,null)'], None, 'SetFillColor'),
    (144, [brush(5, (1, 1, 1, 0), 0, 0)], ['61 SetBgColor {h} brush(5,1,1,1,0,0,0,null)'], None, 'SetBgColor'),
    (145, [], ['10 NewPath {h}'], None, 'NewPath'),
    (146, [], ['11 EndPath {h}'], None, 'EndPath'),
    (147, [], ['12 StrokePath {h}'], None, 'StrokePath'),
    (148, [], ['13 FillPath {h}'], None, 'FillPath'),
    (149, [], ['14 StrokeFillPath {h}'], None, 'StrokeFillPath'),
    (150, [1], ['15 SetClipPath {h} 1'], None, 'SetClipPath'),
    (151, [], ['16 ResetClipPath {h}'], None, 'ResetClipPath'),
    (152, [-300, 400], ['17 SetCurrentPoint {h} -300 400'], None, 'SetCurrentPoint'),
    (153, [1, 2, array(words(1, 2, 3, 4))], ['18 LinePath {h} 1 2 [(1,2) (3,4)]'], None, 'LinePath'),
    (154, [2, array(words(2, 3)), array(words(*range(10)))],
     ['19 PolygonPath {h} 2 [2 3] [(0,1) (2,3) (4,5) (6,7) (8,9)]'], None, 'PolygonPath'),
    (155, [1, array(words(1, 2, 3, 4))], ['20 RectanglePath {h} 1 [r(1,2,3,4)]'], None, 'RectanglePath'),
    (157, [2, array(words(1, 2, 3, 4))], ['21 BezierPath {h} 2 [(1,2) (3,4)]'], None, 'BezierPath'),
    (160, [5, 2, 8, 0, lambda p: p.block(words(0, 0, 2560, 1024)), 10, array(IMAGE)],
     ['23 DrawImage {h} 5 2 8 0 r(0,0,2560,1024) ' + fnv1a(IMAGE)], None, 'DrawImage, rectangle by value'),
    (161, [5, 2, 1, 1, lambda p: p.block(words(1, 2, 3, 4))],
     ['28 SaveGS {h}', '17 SetCurrentPoint {h} 0 0', '24 StartDrawImage {h} 5 2 1 1 r(1,2,3,4)'], None,
     'StartDrawImage: saved state from the origin'),
    (162, [6, array(b'abcdef')], ['25 TransferDrawImage {h} ' + fnv1a(b'abcdef')], None, 'TransferDrawImage'),
    (163, [], ['26 EndDrawImage {h}', '29 RestoreGS {h}'], None, 'EndDrawImage then RestoreGS'),
]

# Arguments for requests of the empty slots (the stub reads them before it
# answers -4).
ABSENT_ARGS = {
    102: [null], 104: [null], 106: [null], 108: [0, 0, 1], 109: [0, 0, 1], 124: [0], 140: [0],
    156: [0, null], 158: list(range(10)), 159: [0, 0, 0, null], 164: [0], 165: [0, null], 167: [0],
    168: [0, null], 169: [0], 172: [0, null],
}


class PrinterTest(unittest.TestCase):
    maxDiff = None

    def test_shipped_binary_carries_the_layer_path(self):
        with open(REAL, 'rb') as f:
            self.assertIn(LAYER_PATH.encode() + b'\0', f.read())

    @unittest.skipIf(os.path.exists('/usr/lib/libv5pl.so'), 'a layer is installed here')
    def test_shipped_binary_without_a_layer(self):
        s = LayerSession(REAL)
        seq, got = s.open(9)
        self.assertEqual(got, error_reply(seq, -1, 100))
        status, err, _ = s.finish()
        self.assertEqual(status, 2)
        # Standard error names the file and the loader's reason.
        self.assertIn('cannot load the printer-language layer %s: ' % LAYER_PATH, err)
        self.assertIn('No such file', err)

    def test_ids_descriptors_and_models(self):
        s = LayerSession()
        steps = [  # (request, expected result: context, 'closed' or an error value, why)
            (('open', 9, 'TW-K100'), 1, 'first printer gets 1'),
            (('open', 10, 'TW-V500'), 2, 'second printer gets 2'),
            (('open', 9, 'TW-K100'), -1, 'a descriptor that has a printer is refused'),
            (('close', 2), 'closed', 'close printer 2 while 1 is open'),
            (('open', 10, 'TW-V500'), 2, 'the next printer gets 2 again, on the freed descriptor'),
            (('open', 11, 'no such model'), 3, 'an unknown model opens'),
            (('open', 12, None), 4, 'a null model opens'),
            (('close', 99), -3, 'closing an unknown printer'),
            (('close', 4), 'closed', 'close printer 4'),
            (('close', 4), -3, 'closing it again'),
        ]
        for step, want, why in steps:
            with self.subTest(why=why):
                if step[0] == 'open':
                    seq, got = s.open(step[1], step[2])
                    number = 100
                else:
                    seq, number = s.request(101, step[1]), 101
                    got = s.read_packet()
                if want == 'closed':
                    self.assertEqual(got, reply(seq, 101))
                elif want < 0:
                    self.assertEqual(got, error_reply(seq, want, number))
                else:
                    self.assertEqual(got, open_reply(seq, want))
        seq = s.request(126, 4, 1)
        self.assertEqual(s.read_packet(), error_reply(seq, -3, 126), 'a closed printer is a bad context')
        status, err, _ = s.finish()
        self.assertEqual((status, err), (2, ''))
        self.assertEqual(s.layer(), [
            'V5PL_InitialiseInterface 1',  # one binding for every printer
            '3 CreateHandle -> h1', '3 CreateHandle -> h2', '4 DestroyHandle h2', '3 CreateHandle -> h3',
            '3 CreateHandle -> h4', '3 CreateHandle -> h5', '4 DestroyHandle h5',
        ])

    def test_layer_released_with_the_last_printer(self):
        s = LayerSession()
        s.open(9)
        s.open(10)
        for context in (1, 2):
            seq = s.request(101, context)
            self.assertEqual(s.read_packet(), reply(seq, 101))
            s.request(126, 2, 5)  # the other printer still draws
        s.open(11)
        s.finish()
        self.assertEqual(s.layer(), [
            'V5PL_InitialiseInterface 1', '3 CreateHandle -> h1', '3 CreateHandle -> h2',
            '4 DestroyHandle h1', '43 SetLineWidth h2 5', '4 DestroyHandle h2', '2 ReleaseInterface table',
            # The library was closed: loaded afresh, it counts handles from 1.
            'V5PL_InitialiseInterface 1', '3 CreateHandle -> h1',
        ])

    def test_open_failures(self):
        rows = [  # (switches, layer log, why)
            ({'FAIL': 'CreateHandle'},
             ['V5PL_InitialiseInterface 1', '3 CreateHandle -> null', '2 ReleaseInterface table'],
             'the layer creates no handle'),
            ({'NULL_TABLE': '1'}, ['V5PL_InitialiseInterface 1'], 'the layer hands out no table'),
            ({'EMPTY': 'CreateHandle'}, ['V5PL_InitialiseInterface 1', '2 ReleaseInterface table'],
             'the layer lacks the create-handle slot'),
        ]
        for switches, log, why in rows:
            with self.subTest(why=why):
                s = LayerSession(**switches)
                # A failing request first leaves another error value behind.
                seq = s.request(126, 7, 1)
                self.assertEqual(s.read_packet(), error_reply(seq, -3, 126))
                seq, got = s.open(9)
                self.assertEqual(got, error_reply(seq, -1, 100), 'a definite fatal error')
                seq = s.request(126, 1, 1)
                self.assertEqual(s.read_packet(), error_reply(seq, -3, 126), 'no record is left behind')
                s.finish()
                self.assertEqual(s.layer(), log)

    def run_forwarding(self, rows, **switches):
        """Sends every 0.2 request of slots 10 to 73 to printer 1 and returns
        (session, expected replies, got replies)."""
        s = LayerSession(**switches)
        seq, got = s.open(9)
        self.assertEqual(got, open_reply(seq, 1))
        expected, got = [], []
        by_number = {row[0]: row for row in rows}
        for number in range(110, 174):
            if number in by_number:
                _, args, _, body, why = by_number[number]
            else:
                args, body, why = ABSENT_ARGS.get(number, []), ('error', -4), 'empty slot'
            seq = s.request(number, 1, *args)
            if isinstance(body, tuple):
                expected.append((why, error_reply(seq, body[1], number)))
            elif body is not None:
                expected.append((why, reply(seq, number, body)))
        for why, want in expected:
            got.append((why, s.read_packet()))
        return s, expected, got

    def test_every_request_reaches_its_layer_slot(self):
        forwarded = {row[0] - 100 for row in FORWARDING}
        self.assertEqual(forwarded | (ABSENT - set(range(10))), set(range(10, 74)), 'every slot has a row')
        self.assertFalse(forwarded & ABSENT)
        s, expected, got = self.run_forwarding(FORWARDING)
        self.assertEqual(got, expected)
        status, err, _ = s.finish()
        self.assertEqual((status, err), (2, ''))
        want = ['V5PL_InitialiseInterface 1', '3 CreateHandle -> h1']
        for _, _, lines, _, _ in FORWARDING:
            want += [line.format(h='h1') for line in lines]
        self.assertEqual(s.layer(), want)

    def test_missing_layer_slots(self):
        # GetROP, SetFillMode and GetFillMode succeed without a call (GetROP
        # leaves the out word untouched); every other forwarded request
        # fails with -4, and nothing reaches the layer.
        optional = {121: words(0), 122: None, 123: words(0)}
        rows = [(n, args, [], optional.get(n, ('error', -4)), why) for n, args, _, _, why in FORWARDING]
        s, expected, got = self.run_forwarding(rows, EMPTY='drawing')
        self.assertEqual(got, expected)
        s.finish()
        self.assertEqual(s.layer(), ['V5PL_InitialiseInterface 1', '3 CreateHandle -> h1'])

    def test_failing_layer_slots(self):
        # Each named slot answers -5 (or the value given); the documented
        # quirks hide the failure, everything else reports the fatal error.
        fail = ('GetROP,SetFillMode,GetFillMode,EndPath,SetCurrentPoint,BezierPath,SetLineWidth=-9,'
                'GetLineWidth=-5,StrokePath=7,SaveGS,EndDrawImage')
        rows = [  # (request, arguments, expected reply body, why)
            (121, [], words(0), 'GetROP: 0 whatever the layer says, out word untouched'),
            (122, [1], None, 'SetFillMode: 0'),
            (123, [], words(0), 'GetFillMode: 0'),
            (146, [], None, 'EndPath: 0'),
            (152, [1, 2], None, 'SetCurrentPoint: 0'),
            (157, [1, array(words(1, 2))], None, 'BezierPath: 0'),
            (126, [3], ('error', -1), 'a failing slot gives the fatal error, not a stale value'),
            (127, [], ('error', -1), 'a failing getter too'),
            (147, [], None, 'a positive result is passed on and is no failure'),
            (161, [1, 1, 1, 0, lambda p: p.block(words(0, 0, 1, 1))], ('error', -2),
             'StartDrawImage: SaveGS failing'),
            (163, [], ('error', -2), 'EndDrawImage failing'),
        ]
        s = LayerSession(FAIL=fail)
        s.open(9)
        for number, args, body, why in rows:
            with self.subTest(why=why):
                seq = s.request(number, 1, *args)
                if body is not None:
                    want = error_reply(seq, body[1], number) if isinstance(body, tuple) else reply(seq, number, body)
                    self.assertEqual(s.read_packet(), want)
        self.assertTrue(s.sync(), 'no reply for the quiet successes')
        s.finish()
        self.assertEqual(s.layer()[-3:], ['28 SaveGS h1', '26 EndDrawImage h1', '29 RestoreGS h1'],
                         'a failed StartDrawImage stops at SaveGS; EndDrawImage still restores the state')

    def test_image_bracket_keeps_the_state_balanced(self):
        start = [5, 2, 1, 1, lambda p: p.block(words(1, 2, 3, 4))]
        begin = '24 StartDrawImage h1 5 2 1 1 r(1,2,3,4)'
        rows = [  # (failing slots, request, expected error, layer calls, why)
            ('SaveGS', 161, -2, ['28 SaveGS h1'], 'nothing saved, nothing restored'),
            ('SetCurrentPoint', 161, -2, ['28 SaveGS h1', '17 SetCurrentPoint h1 0 0', '29 RestoreGS h1'],
             'the saved state is restored'),
            ('StartDrawImage', 161, -1, ['28 SaveGS h1', '17 SetCurrentPoint h1 0 0', begin, '29 RestoreGS h1'],
             'an image the layer refuses restores the state'),
            ('EndDrawImage', 163, -2, ['26 EndDrawImage h1', '29 RestoreGS h1'], 'ending fails, the state is restored'),
            ('RestoreGS', 163, -1, ['26 EndDrawImage h1', '29 RestoreGS h1'], 'restoring fails'),
        ]
        for fail, number, error, calls, why in rows:
            with self.subTest(why=why):
                s = LayerSession(FAIL=fail)
                s.open(9)
                seq = s.request(number, 1, *(start if number == 161 else []))
                self.assertEqual(s.read_packet(), error_reply(seq, error, number))
                s.finish()
                self.assertEqual(s.layer()[2:], calls)

    def test_masked_image_and_image_size(self):
        s = LayerSession(FAIL='DrawImage')
        s.open(9)
        image = bytes([0xF0, 0x0F, 0xAA])
        rect = lambda p: p.block(words(0, 0, 9, 3))
        s.request(143, 1, brush(2, (7, 8, 9, 10), 1, 1, PATTERN))
        s.request(143, 1, brush(2, (1, 2, 3, 4), 0, 0))  # the last brush counts
        s.request(120, 1, 0xB8)
        s.request(160, 1, 8, 3, 1, 1, rect, 3, array(image))  # 3 rows of 1 byte: three draws, 0 despite failures
        seq = s.request(160, 1, 9, 3, 1, 1, rect, 5, array(bytes(5)))  # 9 x 1 bit: 2 bytes a row, 6 needed
        self.assertEqual(s.read_packet(), error_reply(seq, -6, 160), 'count below the image size')
        seq = s.request(160, 1, -1, 3, 1, 1, rect, 0, array(b''))
        self.assertEqual(s.read_packet(), error_reply(seq, -6, 160), 'negative width')
        seq = s.request(160, 1, 0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0, rect, 4, array(bytes(4)))
        self.assertEqual(s.read_packet(), error_reply(seq, -6, 160), 'a size beyond 64 bits (found by fuzzing)')
        seq = s.request(160, 1, 0, 3, 8, 0, rect, 0, array(b''))
        self.assertEqual(s.read_packet(), error_reply(seq, -1, 160), 'an empty image reaches the layer')
        s.request(120, 1, 0xCC)
        seq = s.request(160, 1, 8, 3, 1, 1, rect, 3, array(image))
        self.assertEqual(s.read_packet(), error_reply(seq, -1, 160), 'an ordinary draw reports the failure')
        s.finish()
        draw = '23 DrawImage h1 8 3 1 1 r(0,0,9,3) ' + fnv1a(image)
        self.assertEqual(s.layer()[2:], [
            '60 SetFillColor h1 brush(2,7,8,9,10,1,1,pat(1,8,2,4,%s))' % fnv1a(PATTERN[16:]),
            '60 SetFillColor h1 brush(2,1,2,3,4,0,0,null)',
            '36 SetROP h1 184',
            '28 SaveGS h1',
            '61 SetBgColor h1 brush(5,65535,65535,65535,0,0,0,null)',
            '60 SetFillColor h1 brush(2,1,2,3,4,0,0,null)', '36 SetROP h1 102', draw,
            '60 SetFillColor h1 brush(2,0,0,0,0,0,0,null)', '36 SetROP h1 136', draw,
            '60 SetFillColor h1 brush(2,1,2,3,4,0,0,null)', '36 SetROP h1 102', draw,
            '29 RestoreGS h1',
            '23 DrawImage h1 0 3 8 0 r(0,0,9,3) 0b#811c9dc5',
            '36 SetROP h1 204', draw,
        ])

    def test_masked_image_keeps_the_pattern(self):
        # The saved brush's pattern outlives the request that brought it.
        s = LayerSession()
        s.open(9)
        s.request(143, 1, brush(2, (7, 8, 9, 10), 1, 1, PATTERN))
        s.request(126, 1, 1)  # another request reuses the receive buffer
        s.request(120, 1, 0xB8)
        s.request(160, 1, 1, 1, 1, 0, lambda p: p.block(words(0, 0, 1, 1)), 1, array(b'\x80'))
        self.assertTrue(s.sync())
        s.finish()
        pat = 'brush(2,7,8,9,10,1,1,pat(1,8,2,4,%s))' % fnv1a(PATTERN[16:])
        zeroed = 'brush(2,0,0,0,0,1,1,pat(1,8,2,4,%s))' % fnv1a(PATTERN[16:])
        self.assertEqual([line for line in s.layer() if line.startswith('60 ')],
                         ['60 SetFillColor h1 ' + b for b in (pat, pat, zeroed, pat)])

    def open10(self, s, fd=9):
        """1.0 OpenPrinter; the printer context of the reply."""
        seq = s.request(0, fd, lambda p: p.string('TW-K100'), lambda p: p.block(words(1, 0)))
        r = s.read_packet()
        self.assertEqual(r[8:12], words(0), 'OpenPrinter succeeds')
        slots = struct.unpack('<i', r[12:16])[0]
        at = 20 + slots  # the presence bytes start at the next word after their tag
        return struct.unpack('<i', r[at:at + 4])[0]

    def test_v1_masked_image_keeps_the_pattern(self):
        # The 1.0 fill brush is drawn with at the end of the image, after a
        # large image request has made the receive buffer grow (and freed
        # the block the brush's pattern came in).
        s = LayerSession()
        context = self.open10(s)
        s.request(41, context, brush(6, (7, 8, 9, 10), 1, 1, PATTERN))
        s.request(24, context, 1)  # another request in between
        s.request(38, context, 0)
        rows = 4096  # 8 one-bit pixels a row, 4 bytes apart: 16 KiB
        s.request(57, context, 8, rows, 4, 1, 8, rows, array(bytes([0x80, 0, 0, 0]) * rows))
        self.assertTrue(s.sync(), s.assertion)
        status, err, _ = s.finish()
        self.assertEqual(err, '', 'no sanitizer report')
        pat = 'brush(5,7,8,9,10,1,1,pat(1,8,2,4,%s))' % fnv1a(PATTERN[16:])
        self.assertEqual([line for line in s.layer() if line.startswith('60 ')],
                         ['60 SetFillColor h1 ' + pat] * 2)

    def test_v1_image_pitches(self):
        # 3 x 2 pixels of 24 bits: tight rows of 9 bytes, packed rows of 12.
        s = LayerSession()
        context = self.open10(s)
        rows = bytes(range(9)) + bytes(range(16, 25))
        packed = bytes(range(9)) + bytes(3) + bytes(range(16, 25)) + bytes(3)
        s.request(57, context, 3, 2, 9, 0, 3, 2, array(rows))
        seq = s.request(57, context, 3, 2, 0, 0, 3, 2, array(b''))
        self.assertEqual(s.read_packet(), error_reply(seq, -6, 57),
                         'a DrawImage request with pitch 0 carries none of its row')
        seq = s.request(57, context, 3, 2, 8, 0, 3, 2, array(bytes(16)))
        self.assertEqual(s.read_packet(), error_reply(seq, -6, 57), 'rows closer than their pixels')
        s.request(58, context, 3, 2, 0, 0, 3, 2)  # pitch 0: the one row, repeated
        s.request(59, context, 9, array(rows[:9]))
        s.request(60, context)
        self.assertTrue(s.sync(), s.assertion)
        s.finish()
        self.assertEqual([line for line in s.layer() if line.startswith('25 ')],
                         ['25 TransferDrawImage h1 ' + fnv1a(packed), '25 TransferDrawImage h1 ' + fnv1a(packed[:12] * 2)])

    def test_sigterm_closes_every_printer(self):
        s = LayerSession()
        s.open(9)
        s.open(10)
        self.assertTrue(s.sync())
        s.proc.send_signal(signal.SIGTERM)
        s.proc.wait(TIMEOUT)
        status, err, _ = s.finish()
        self.assertEqual((status, err), (0, ''))
        self.assertEqual(s.layer()[-3:], ['4 DestroyHandle h1', '4 DestroyHandle h2', '2 ReleaseInterface table'])

    def test_sigterm_mid_job_cancels_the_plugin(self):
        s, oef_log = plugin_session({})
        seq, r = s.open(9)
        context = 1  # the first printer of the server
        self.assertEqual(r, open_reply(seq, context))
        s.request(102, context, lambda p: p.string('QZOEFLibName=oef_standin'))
        s.request(106, context, null)
        self.assertTrue(s.sync(), s.assertion)
        s.proc.send_signal(signal.SIGTERM)
        s.proc.wait(TIMEOUT)
        status, err, _ = s.finish()
        self.assertEqual((status, err), (0, ''))
        self.assertEqual(plugin_calls(oef_log), ['Init', 'StartJob', 'CancelJob', 'Term'])

    def test_sigterm_reaches_a_plugin_blocked_on_the_printer(self):
        # The printer takes no more data: its pipe is full, so the plug-in's
        # first write of the page blocks inside EndPage (busy rows). Or the
        # server waits for the next request with a job open (idle rows), or
        # is still loading the plug-in's library at StartJob (load rows).
        # One SIGTERM must end the server with 0 within the grace period
        # whatever the plug-in then does, with its writes or with signals of
        # its own.
        grace = 3.0
        blocked = ['Init', 'StartJob', 'StartPage', 'RasterData']
        rows = [  # (plug-in switches, when, SIGTERMs: a count sent 1 s apart or (count, gap), plug-in calls, why)
            ({}, 'busy', 1, ['Init', 'StartJob', 'StartPage', 'RasterData', 'CancelJob', 'Term'],
             'a plug-in that gives up on EINTR returns: the interrupted band is its last work, then the job '
             'is cancelled and the plug-in ended'),
            ({'OEF_STANDIN_RETRY_EINTR': '1'}, 'busy', 1,
             ['Init', 'StartJob', 'StartPage', 'RasterData', 'WriteInterrupted'],
             'a plug-in that retries never returns: the grace timer ends the server'),
            ({'OEF_STANDIN_ALARM_GUARD': '1'}, 'busy', 1,
             ['Init', 'StartJob', 'StartPage', 'RasterData', 'WriteInterrupted'],
             'a plug-in whose retried writes are guarded by alarm() of its own cannot cancel the grace timer'),
            ({'OEF_STANDIN_ALARM_GUARD': '1'}, 'busy', 3,
             ['Init', 'StartJob', 'StartPage', 'RasterData', 'WriteInterrupted'],
             'later SIGTERMs neither lose nor extend the grace period'),
            ({'OEF_STANDIN_OWN_SIGTERM': '1'}, 'idle', 1,
             ['Init', 'StartJob', 'CancelJob sigterms=0', 'Term sigterms=0'],
             'a plug-in that took SIGTERM for itself at load gets it back from the server: a clean stop'),
            ({'OEF_STANDIN_BLOCK_SIGNALS': 'write'}, 'busy', 1, blocked,
             'a call that blocks every signal and then blocks on the printer never sees SIGTERM: the grace '
             'timer takes it'),
            ({'OEF_STANDIN_BLOCK_SIGNALS': 'write'}, 'busy', (1000, 0.0), blocked,
             '1,000 SIGTERMs into a call that blocks every signal'),
            ({'OEF_STANDIN_BLOCK_SIGNALS': 'spin'}, 'busy', 1, blocked,
             'a call that blocks every signal and computes forever'),
            ({'OEF_STANDIN_BLOCK_SIGNALS': 'spin'}, 'busy', (1000, 0.0), blocked,
             '1,000 SIGTERMs into a call that blocks every signal and computes forever'),
            ({'OEF_STANDIN_LOAD': 'sigterm-default'}, 'load', 1, ['Load'],
             "the library's constructor sets SIGTERM to its default and takes its time: the SIGTERM neither "
             "kills the server nor is lost, the grace timer takes it"),
            ({'OEF_STANDIN_LOAD': 'block-signals'}, 'idle', 1, ['Load', 'Init', 'StartJob', 'CancelJob', 'Term'],
             "the library's constructor blocks every signal: the server's mask is back after the load, a "
             "clean stop"),
        ]
        for switches, when, signals, want, why in rows:
            with self.subTest(why=why):
                took = self.stop_with_a_full_printer(switches, when, signals, want)
                # The clean stops take a moment; the others the grace period,
                # counted from the first SIGTERM.
                self.assertLess(took, grace + 1.5)
                if 'Term' not in ' '.join(want):
                    self.assertGreater(took, grace - 0.5, 'ended before the grace period ran out')

    def stop_with_a_full_printer(self, switches, when, signals, want):
        """Runs a job into a full printer, sends the SIGTERMs and checks the
        exit and the plug-in's calls (an interrupted write retried several
        times counts once). Returns the seconds from the first SIGTERM to
        the exit."""
        printer_in, printer_out = os.pipe()
        os.set_blocking(printer_out, False)
        for chunk in (65536, 1):
            try:
                while True:
                    os.write(printer_out, b'\0' * chunk)
            except BlockingIOError:
                pass
        os.set_blocking(printer_out, True)
        s, oef_log = plugin_session(switches, pass_fds=(printer_out,))
        os.close(printer_out)
        calls = lambda collapse=False: plugin_calls(oef_log, collapse)
        count, gap = signals if isinstance(signals, tuple) else (signals, 1.0)
        try:
            seq, r = s.open(printer_out)
            self.assertEqual(r, open_reply(seq, 1))
            s.request(102, 1, lambda p: p.string('QZOEFLibName=oef_standin'))
            if when == 'load':
                deadline = time.monotonic() + TIMEOUT
                while 'Load' not in calls() and time.monotonic() < deadline:
                    time.sleep(0.02)
                self.assertIn('Load', calls(), 'the library was never loaded')
            elif when == 'busy':
                s.request(106, 1, null)
                s.request(107, 1)  # EndPage: the bands go to the plug-in
                deadline = time.monotonic() + TIMEOUT
                while 'RasterData' not in calls() and time.monotonic() < deadline:
                    time.sleep(0.02)
                self.assertIn('RasterData', calls(), 'the plug-in never got a band')
                time.sleep(0.2)  # into the write the band's line blocks in
            else:
                self.assertTrue(s.sync(), s.assertion)
            first = time.monotonic()
            for i in range(count):
                if i and gap:
                    time.sleep(gap)
                if s.proc.poll() is None:
                    s.proc.send_signal(signal.SIGTERM)
            try:
                s.proc.wait(max(0.0, first + STOP_WAIT - time.monotonic()))
            except subprocess.TimeoutExpired:
                s.proc.kill()
                s.proc.wait()
                self.fail('SIGTERM did not stop the server within %.0f s' % STOP_WAIT)
            took = time.monotonic() - first
            status, err, _ = s.finish()
            self.assertEqual((status, err), (0, ''))
            self.assertEqual(calls(collapse=True), want)
            if os.environ.get('TW_TEST_VERBOSE'):
                print('\n  %s %s SIGTERMs=%d: status %d in %.2f s, calls %s' %
                      (switches, when, count, status, took, calls()))
            return took
        finally:
            os.close(printer_in)


    def run_job(self, s, first_page=True):
        """StartJob on printer 1 with the stand-in plug-in, one page (or
        none), EndJob."""
        s.request(102, 1, lambda p: p.string('QZOEFLibName=oef_standin'))
        if first_page:
            s.request(106, 1, null)
            seq = s.request(107, 1)
            self.assertEqual(s.read_packet(), reply(seq, 107), 'EndPage')
        seq = s.request(103, 1)
        self.assertEqual(s.read_packet(), reply(seq, 103), 'EndJob')

    def test_a_plugins_helper_ends_by_its_own_sigterm(self):
        # A plug-in forks a helper without exec at load and ends it with
        # SIGTERM at Term. The helper inherited the server's handler; the
        # signal must end the helper, not the server.
        printer_in, printer_out = os.pipe()
        s, oef_log = plugin_session({'OEF_STANDIN_FORK_HELPER': '1'}, pass_fds=(printer_out,))
        os.close(printer_out)
        try:
            seq, r = s.open(printer_out)
            self.assertEqual(r, open_reply(seq, 1))
            for _ in range(2):
                self.run_job(s)
            self.assertIsNone(s.proc.poll(), 'the server ended after the jobs')
            status, err, _ = s.finish()
            self.assertEqual((status, err), (2, ''))  # the input ended
            terms = [c for c in plugin_calls(oef_log) if c.startswith('Term')]
            self.assertEqual(terms, ['Term', 'Term helper=signal15'] * 2)
        finally:
            os.close(printer_in)

    def test_a_plugins_sigpipe_never_reaches_the_servers_writes(self):
        # The client closes its end of the replies; the next reply fails
        # with EPIPE and the server ends with 2, whatever the plug-in did
        # with SIGPIPE, while the plug-in is loaded and after it is gone.
        rows = [  # (OEF_STANDIN_SIGPIPE, after EndJob, what the plug-in's EndJob saw)
            (None, False, None), (None, True, None),
            ('default', False, None), ('default', True, 'EndJob sigpipe=default'),
            ('handler', False, None), ('handler', True, 'EndJob sigpipe=own'),
        ]
        for variant, after, end_job in rows:
            with self.subTest(sigpipe=variant, after_end_job=after):
                s, oef_log = plugin_session({'OEF_STANDIN_SIGPIPE': variant} if variant else {})
                seq, r = s.open(9)
                self.assertEqual(r, open_reply(seq, 1))
                if after:
                    self.run_job(s, first_page=False)
                else:
                    s.request(102, 1, lambda p: p.string('QZOEFLibName=oef_standin'))
                    self.assertTrue(s.sync(), s.assertion)
                os.close(s.from_server)
                s.request(118, 0)  # answered with an error reply, which cannot be written
                try:
                    s.proc.wait(TIMEOUT)
                finally:
                    os.close(s.to_server)
                    err = s.proc.communicate()[1].decode(errors='replace')
                self.assertEqual((s.proc.returncode, err), (2, ''))
                if end_job:
                    self.assertIn(end_job, plugin_calls(oef_log))

    def test_nothing_a_plugin_left_runs_after_it_is_closed(self):
        # After EndJob the plug-in's library is closed: a signal it took
        # for itself must find the server's disposition again, and a timer
        # it left armed must not fire.
        rows = [  # (switches, signal sent to the server after EndJob, seconds waited, why)
            ({'OEF_STANDIN_SIGPIPE': 'default'}, signal.SIGPIPE, 0.0, 'SIGPIPE ignored again'),
            ({'OEF_STANDIN_SIGPIPE': 'handler'}, signal.SIGPIPE, 0.0, 'no SIGPIPE handler in closed code'),
            ({'OEF_STANDIN_ALARM_LEFT': '1'}, None, 1.5, 'alarm(1) left armed by vkoefTerm is cancelled'),
        ]
        for switches, sent, wait, why in rows:
            with self.subTest(why=why):
                s, _ = plugin_session(switches)
                seq, r = s.open(9)
                self.assertEqual(r, open_reply(seq, 1))
                self.run_job(s, first_page=False)
                if sent is not None:
                    s.proc.send_signal(sent)
                time.sleep(wait + 0.1)
                self.assertTrue(s.sync(), s.assertion)
                self.assertEqual(s.finish()[:2], (2, ''))

    def test_a_helper_program_holds_none_of_the_clients_descriptors(self):
        # A plug-in starts a program at StartPage and leaves it running, as
        # it would a status monitor. The program must hold neither of the
        # client's pipes: once the server has ended, the client sees the end
        # of its replies at once, however long the program lives. The
        # printer's descriptor is the plug-in's to pass on.
        for standard in (False, True):
            with self.subTest(client_pipes_as_standard_descriptors=standard):
                printer_in, printer_out = os.pipe()
                s, oef_log = plugin_session({'OEF_STANDIN_SPAWN_HELPER': '1'}, pass_fds=(printer_out,),
                                            standard=standard)
                os.close(printer_out)
                helper = None
                try:
                    seq, r = s.open(printer_out)
                    self.assertEqual(r, open_reply(seq, 1))
                    s.request(102, 1, lambda p: p.string('QZOEFLibName=oef_standin'))
                    s.request(106, 1, null)
                    seq = s.request(107, 1)
                    self.assertEqual(s.read_packet(), reply(seq, 107), 'EndPage')
                    with open(oef_log) as f:
                        spawned = [int(l.split()[1]) for l in f.read().splitlines() if l.startswith('SpawnHelper ')]
                    self.assertEqual(len(spawned), 1, 'the plug-in started no program')
                    helper = spawned[0]
                    # Under an emulator the spawn may return before the
                    # program has replaced the copy of the server.
                    deadline = time.monotonic() + TIMEOUT
                    while not os.readlink('/proc/%d/exe' % helper).endswith('/sleep'):
                        self.assertLess(time.monotonic(), deadline, 'the program never started')
                        time.sleep(0.01)
                    fds = '/proc/%d/fd' % helper
                    held = {os.readlink(os.path.join(fds, n)) for n in os.listdir(fds)}
                    client = {'pipe:[%d]' % os.fstat(fd).st_ino for fd in (s.to_server, s.from_server)}
                    self.assertEqual(held & client, set(), 'the program holds a client pipe')
                    self.assertIn('pipe:[%d]' % os.fstat(printer_in).st_ino, held, 'the printer is passed on')
                    if standard:
                        self.assertEqual([os.readlink(os.path.join(fds, n)) for n in '01'], ['/dev/null'] * 2)
                    s.proc.send_signal(signal.SIGTERM)
                    s.proc.wait(TIMEOUT)
                    self.assertEqual(s.proc.returncode, 0)
                    exited = time.monotonic()
                    deadline, ended = exited + 5.0, False
                    while not ended and time.monotonic() < deadline:
                        if select.select([s.from_server], [], [], max(0.0, deadline - time.monotonic()))[0]:
                            ended = os.read(s.from_server, 65536) == b''
                    self.assertTrue(ended, 'no end of the replies while the program lives')
                    if os.environ.get('TW_TEST_VERBOSE'):
                        print('\n  standard=%s: end of the replies %.3f s after the exit' %
                              (standard, time.monotonic() - exited))
                finally:
                    if helper is not None:
                        try:
                            os.kill(helper, signal.SIGKILL)
                        except ProcessLookupError:
                            pass
                    os.close(printer_in)
                self.assertEqual(s.finish()[:2], (0, ''))

    def test_a_dead_standard_error_never_ends_the_server_by_sigpipe(self):
        # The server says why it ends on a standard error nobody reads any
        # more, while the plug-in has set SIGPIPE to its default: the
        # message is lost, and the server ends with 2 as it would have.
        s, oef_log = plugin_session({'OEF_STANDIN_SIGPIPE': 'default'})
        seq, r = s.open(9)
        self.assertEqual(r, open_reply(seq, 1))
        s.request(102, 1, lambda p: p.string('QZOEFLibName=oef_standin'))
        self.assertTrue(s.sync(), s.assertion)
        s.proc.stderr.close()
        s.request(71)  # an unknown request number
        try:
            s.proc.wait(TIMEOUT)
        finally:
            os.close(s.to_server)
            os.close(s.from_server)
        self.assertEqual(s.proc.returncode, 2)

    def test_a_plugins_load_leaves_the_servers_signal_mask(self):
        # The library's constructor blocks every signal. After the load the
        # mask is the server's again: the plug-in's calls see it (but for
        # SIGTERM, which they always get), and so does the server after
        # the job.
        s, oef_log = plugin_session({'OEF_STANDIN_LOAD': 'block-signals'})
        seq, r = s.open(9)
        self.assertEqual(r, open_reply(seq, 1))

        def server_mask():  # the main thread's; an emulator keeps its guest's mask to itself
            with open('/proc/%d/status' % s.proc.pid) as f:
                return int([l for l in f.read().splitlines() if l.startswith('SigBlk:')][0].split()[1], 16)
        self.run_job(s)
        ours = set(signal.pthread_sigmask(signal.SIG_BLOCK, []))  # what the server started with
        self.assertIn('EndJob blocked=%d' % len(ours - {signal.SIGTERM}), plugin_calls(oef_log))
        if not EMULATOR:
            # The server blocks SIGPIPE for a moment around each reply's
            # write: look again until it has gone back to waiting.
            want = sum(1 << (int(n) - 1) for n in ours)
            deadline = time.monotonic() + 2.0
            while server_mask() != want and time.monotonic() < deadline:
                time.sleep(0.01)
            self.assertEqual('%016x' % server_mask(), '%016x' % want)
        self.assertEqual(s.finish()[:2], (2, ''))

    def test_sigterm_is_handled_without_the_grace_timer(self):
        # A stack limit larger than the address space can hold makes every
        # new thread fail, so the grace timer cannot start. OpenPrinter
        # still succeeds, says so, and SIGTERM still stops cleanly.
        with open(STANDIN, 'rb') as f:
            wide = f.read(5)[4] == 2  # ELF class: 64-bit
        # A 32-bit program run under an emulator sees a limit that does not
        # fit a signed 32-bit word as no limit at all.
        huge = (1 << 46) if wide else ((2 << 30) - 4096) if EMULATOR else (3 << 30)
        s = LayerSession(preexec=lambda: resource.setrlimit(resource.RLIMIT_STACK, (huge, huge)))
        seq, r = s.open(9)
        self.assertEqual(r, open_reply(seq, 1))
        self.assertTrue(s.sync(), s.assertion)
        s.proc.send_signal(signal.SIGTERM)
        s.proc.wait(TIMEOUT)
        status, err, _ = s.finish()
        self.assertEqual(status, 0)
        self.assertRegex(err, r"^Can't start the stop's grace timer \(.+\): a stop waits for the plug-in's "
                              r"calls to return\n$")


def write_seeds(folder):
    """Seed inputs of the fuzz target for the 0.2 driver: a flag byte (1:
    printer 1 is open on the stand-in layer) and a client byte stream."""
    os.makedirs(folder, exist_ok=True)

    def stream(rows):
        blob = b''
        for i, (number, args) in enumerate(rows):
            p = Packet(1 + i, number).word(1)
            for a in args:
                a(p) if callable(a) else p.word(a)
            blob += p.bytes()
        return blob

    rows = [(row[0], row[1]) for row in FORWARDING]
    third = len(rows) // 3
    seeds = {'driver02_forward_%d' % i: rows[i * third:(i + 1) * third] if i < 2 else rows[2 * third:]
             for i in range(3)}
    rect = lambda p: p.block(words(0, 0, 9, 3))
    seeds['driver02_masked_image'] = [
        (143, [brush(2, (7, 8, 9, 10), 1, 1, PATTERN)]), (120, [0xB8]),
        (160, [8, 3, 1, 1, rect, 3, array(b'\xf0\x0f\xaa')]), (160, [9, 3, 1, 1, rect, 5, array(bytes(5))])]
    text = lambda t: (lambda p: p.string(t))
    seeds['driver02_job'] = [
        (102, [text('QZOEFLibName=oef_standin;PageSize=A6;Resolution=75;QZColorMode=color')]),
        (104, [text('Duplex=True;BindEdge=Top')]), (106, [null]), (145, []), (152, [10, 20]),
        (153, [1, 1, array(words(300, 400))]), (148, []), (107, []), (105, []), (106, [text('Orientation=landscape')]),
        (107, []), (103, [])]
    for name, chosen in seeds.items():
        with open(os.path.join(folder, name), 'wb') as f:
            f.write(b'\x01' + stream(chosen))
    p = Packet(1, 100).word(7)
    p.string('TW-V500')
    with open(os.path.join(folder, 'driver02_open_close'), 'wb') as f:
        f.write(b'\x01' + p.bytes() + Packet(2, 101).word(2).bytes() + Packet(3, 101).word(1).bytes() +
                Packet(4, 126).word(1).word(3).bytes())


def main():
    global STANDIN, REAL, LAYER_PATH
    parser = argparse.ArgumentParser()
    parser.add_argument('--standin')
    parser.add_argument('--real')
    parser.add_argument('--layer-path')
    parser.add_argument('--write-seeds')
    args, rest = parser.parse_known_args()
    if args.write_seeds:
        write_seeds(args.write_seeds)
        return 0
    STANDIN, REAL, LAYER_PATH = args.standin, args.real, args.layer_path
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == '__main__':
    sys.exit(main())
