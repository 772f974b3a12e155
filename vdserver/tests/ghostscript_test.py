"""A real client end to end: Ghostscript's opvp device loads the test
driver library, which forwards every OPVP 1.0 call to vdserver_standin over
two pipes; the server drives the stand-in layer (drawing the page) and the
stand-in plug-in (writing the bands as a VASP stream). The printer data is
decoded with the band codec and must give back exactly the bands the layer
handed out, in the geometry and raster format of the page record.

The same file printed through the in-process driver (the server's own
procedures loaded into Ghostscript, no pipes) must give the same layer calls
and the same printer data: whatever the pipes carry, they carry faithfully.
That driver is not built with the sanitizers, so there the comparison is
skipped with its reason.

Needs Ghostscript: without it the tests skip, and fail when CI=true.

Usage: ghostscript_test.py --server PATH --shim PATH --decoder PATH --page PATH [--inprocess PATH]
"""
import argparse
import os
import random
import struct
import shutil
import subprocess
import sys
import tempfile
import unittest
import zlib

ARGS = None
TIMEOUT = 60


def scratch():
    folder = os.environ.get('TW_TEST_TMP') or tempfile.gettempdir()
    os.makedirs(folder, exist_ok=True)
    return folder


def need_ghostscript(test):
    if shutil.which('gs') is None:
        if os.environ.get('CI') in ('true', '1'):
            test.fail('Ghostscript (gs) is not installed')
        test.skipTest('Ghostscript (gs) is not installed')


def png_gray(path):
    """Width, height and pixels of the decoder's 8-bit gray PNG."""
    with open(path, 'rb') as f:
        data = f.read()
    at, idat = 8, b''
    while at < len(data):
        n, kind = struct.unpack('>I4s', data[at:at + 8])
        body = data[at + 8:at + 8 + n]
        at += 12 + n
        if kind == b'IHDR':
            width, height, depth, colour = struct.unpack('>IIBB', body[:10])
            assert (depth, colour) == (8, 0), 'an 8-bit gray page'
        elif kind == b'IDAT':
            idat += body
    raw = zlib.decompress(idat)
    rows = []
    for y in range(height):
        line = raw[y * (width + 1):(y + 1) * (width + 1)]
        assert line[0] == 0, 'rows without a PNG filter'
        rows.append(line[1:])
    return width, height, b''.join(rows)


def ppm_as_layer_gray(path):
    """Width, height and pixels of a binary PPM, turned gray the way the
    stand-in layer turns 24-bit image pixels gray."""
    with open(path, 'rb') as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        if data[at:at + 1] == b'#':
            at = data.index(b'\n', at)
            continue
        end = at
        while not data[end:end + 1].isspace():
            end += 1
        fields.append(data[at:end])
        at = end
    width, height = int(fields[1]), int(fields[2])
    rgb = data[at + 1:at + 1 + 3 * width * height]
    gray = bytes((rgb[i] * 30 + rgb[i + 1] * 59 + rgb[i + 2] * 11) // 100 for i in range(0, len(rgb), 3))
    return width, height, gray


class Print:
    """One print of a file through Ghostscript; keeps the logs and output."""

    def __init__(self, source, safer=True, driver=None,
                 job='QZOEFLibName=oef_standin;QZColorMode=mono;QZPrtColorSpace=RGB;Resolution=150', media=()):
        self.folder = tempfile.mkdtemp(prefix='gs_', dir=scratch())
        self.layer_log = os.path.join(self.folder, 'layer.log')
        self.oef_log = os.path.join(self.folder, 'oef.log')
        self.data = os.path.join(self.folder, 'printer-data.bin')
        env = dict(os.environ, VDSERVER_SHIM_SERVER=ARGS.server, V5PL_STANDIN_LOG=self.layer_log,
                   OEF_STANDIN_LOG=self.oef_log, V5PL_STANDIN_RENDER='1', OEF_STANDIN_VASP='1')
        self.run = subprocess.run(
            ['gs', '-q', '-r150', '-dBATCH', '-dNOPAUSE', '-dSAFER' if safer else '-dNOSAFER', '-sDEVICE=opvp', '-sDriver=' + (driver or ARGS.shim),
             '-sModel=TW-K100', '-sJobInfo=' + job, '-sOutputFile=' + self.data, *media, source],
            env=env, capture_output=True, timeout=TIMEOUT)

    def lines(self, path):
        with open(path) as f:
            return f.read().splitlines()

    def decoded(self):
        """The band hashes and the page lines of the decoder: it fails when
        a page's bands do not match its record's geometry and format."""
        png = os.path.join(self.folder, 'page.png')
        out = subprocess.run([ARGS.decoder, self.data, png], capture_output=True, timeout=TIMEOUT)
        assert out.returncode == 0, out.stderr
        lines = out.stdout.decode().splitlines()
        return [l for l in lines if not l.startswith('page ')], [l for l in lines if l.startswith('page ')]


class GhostscriptTest(unittest.TestCase):
    def check_print(self, p, page='page 1 1240x1754 format=1 rotation=0'):
        self.assertEqual(p.run.returncode, 0, p.run.stderr)
        layer = p.lines(p.layer_log)
        bands = [line.split()[-1] for line in layer if line.startswith('63 NextBand')]
        self.assertEqual(len(bands), 3, 'a 1754-line page in bands of 845 or 842 lines')
        hashes, pages = p.decoded()
        self.assertEqual(hashes, bands, 'the printer data decodes to the layer\'s bands')
        self.assertEqual(pages, [page])
        self.assertEqual(len(set(bands)), 3, 'every band has ink of its own')
        calls = [line.split(' ')[0] for line in p.lines(p.oef_log)]
        self.assertEqual(calls[:3], ['Init', 'StartJob', 'StartPage'])
        self.assertEqual(calls[-3:], ['EndPage', 'EndJob', 'Term'])
        return layer

    def test_postscript_page(self):
        need_ghostscript(self)
        layer = self.check_print(Print(ARGS.page))
        slots = {line.split(' ')[1] for line in layer if ' ' in line}
        # The text comes as masks, the triangle as a filled path, the line as
        # a dashed stroke, the picture as a 24-bit image.
        for name in ('FillPath', 'StrokePath', 'SetLineDash', 'StartDrawImage', 'EnableRasterSurface'):
            self.assertIn(name, slots)
        images = [line.split()[5:7] for line in layer if line.startswith('24 StartDrawImage')]
        self.assertIn(['1', '0'], [d for d in images], 'masks of 1 bit')
        self.assertIn(['24', '0'], [d for d in images], 'an RGB image')
        dashes = [line for line in layer if line.startswith('45 SetLineDash')]
        self.assertEqual(dashes, ['45 SetLineDash h1 [3200 1600] 2'], '6 and 3 points at 150 dpi')

    def test_landscape_page(self):
        need_ghostscript(self)
        # Ghostscript asks for landscape when its media is wider than high;
        # the layer draws 1754 x 1240 and hands over the page turned, in
        # lines along the paper's width.
        p = Print(ARGS.page, media=('-dDEVICEWIDTHPOINTS=842', '-dDEVICEHEIGHTPOINTS=595', '-dFIXEDMEDIA'))
        layer = self.check_print(p)
        self.assertIn('62 EnableRasterSurface h1 format=1 band=845 mode=3 res=150', layer)
        self.assertEqual([l.split()[3] for l in layer if l.startswith('63 NextBand')],
                         ['845x1240', '845x1240', '64x1240'])

    def test_colour_job_on_a_k_printer(self):
        need_ghostscript(self)
        # Four planes of 2 bits: lines of 4 x 312 bytes, of which the server
        # passes the plug-in one plane's bytes per line.
        p = Print(ARGS.page, job='QZOEFLibName=oef_standin;QZColorMode=color;Resolution=150')
        layer = self.check_print(p, page='page 1 1240x1754 format=132 rotation=0')
        self.assertEqual([l.split()[3] for l in layer if l.startswith('63 NextBand')],
                         ['842x1248', '842x1248', '70x1248'])
        self.assertEqual([l.split()[1] for l in p.lines(p.oef_log) if l.startswith('RasterData')], ['312'] * 3)

    def test_server_matches_the_inprocess_driver(self):
        need_ghostscript(self)
        if not ARGS.inprocess:
            self.skipTest('the in-process driver is not built in this configuration (sanitizers)')
        through_server, in_process = Print(ARGS.page), Print(ARGS.page, driver=ARGS.inprocess)
        self.assertEqual(in_process.run.returncode, 0, in_process.run.stderr)
        self.check_print(through_server)
        self.assertEqual(through_server.lines(through_server.layer_log), in_process.lines(in_process.layer_log))
        with open(through_server.data, 'rb') as a, open(in_process.data, 'rb') as b:
            self.assertEqual(a.read(), b.read(), 'the same printer data')

    def test_full_page_magnified_image(self):
        # A 16 x 12 picture over the whole page: Ghostscript sends it as
        # one image strip per source row, each a single row to repeat over
        # the strip's height (pitch 0).
        need_ghostscript(self)
        folder = tempfile.mkdtemp(prefix='magnified_', dir=scratch())
        source = os.path.join(folder, 'page.ps')
        pixels = random.Random(7).randbytes(16 * 12 * 3)
        with open(source, 'w') as f:
            f.write('%!PS\n<< /PageSize [595 842] >> setpagedevice\n595 842 scale\n'
                    '16 12 8 [16 0 0 -12 0 12] <' + pixels.hex() + '> false 3 colorimage\nshowpage\n')
        p = Print(source)
        layer = self.check_print(p)
        strips = [line for line in layer if line.startswith('24 StartDrawImage')]
        self.assertGreaterEqual(len(strips), 12, 'a strip for each source row at least')
        reference = os.path.join(folder, 'reference.ppm')
        made = subprocess.run(['gs', '-q', '-r150', '-dBATCH', '-dNOPAUSE', '-dSAFER', '-sDEVICE=ppmraw',
                               '-sOutputFile=' + reference, source], capture_output=True, timeout=TIMEOUT)
        self.assertEqual(made.returncode, 0, made.stderr)
        width, height, printed = png_gray(os.path.join(p.folder, 'page.png'))
        self.assertEqual((width, height), ppm_as_layer_gray(reference)[:2])
        expected = ppm_as_layer_gray(reference)[2]
        differing = [i for i in range(len(printed)) if printed[i] != expected[i]]
        print('\nmagnified image: %d of %d pixels differ from Ghostscript\'s raster' % (len(differing), len(printed)),
              file=sys.stderr)
        # The opvp device's strips are one pixel narrower than its page:
        # the last column stays paper white. Every other pixel is equal.
        self.assertEqual({i % width for i in differing} - {width - 1}, set())
        self.assertLessEqual(len(differing), height)
        if ARGS.inprocess:
            # The in-process driver reads the repeated row from Ghostscript's
            # own buffer; the shim sends it over the pipe.
            in_process = Print(source, driver=ARGS.inprocess)
            self.assertEqual(in_process.run.returncode, 0, in_process.run.stderr)
            with open(p.data, 'rb') as a, open(in_process.data, 'rb') as b:
                self.assertEqual(a.read(), b.read(), 'the same printer data')

    def test_pdf_page(self):
        need_ghostscript(self)
        pdf = os.path.join(tempfile.mkdtemp(prefix='pdf_', dir=scratch()), 'page.pdf')
        made = subprocess.run(['gs', '-q', '-dBATCH', '-dNOPAUSE', '-dSAFER', '-sDEVICE=pdfwrite',
                               '-sOutputFile=' + pdf, ARGS.page], capture_output=True, timeout=TIMEOUT)
        self.assertEqual(made.returncode, 0, made.stderr)
        # Under -dSAFER, Ghostscript 10.00's PDF interpreter stops with
        # /undefined in --runpdf-- when it prints to the opvp device (the
        # same file prints to a raster device); the file is our own.
        self.check_print(Print(pdf, safer=False))


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    for name in ('--server', '--shim', '--decoder', '--page'):
        parser.add_argument(name, required=True)
    parser.add_argument('--inprocess')
    ARGS, rest = parser.parse_known_args()
    result = unittest.main(argv=[sys.argv[0]] + rest, exit=False, verbosity=2).result
    return 0 if result.wasSuccessful() else 1


if __name__ == '__main__':
    sys.exit(main())
