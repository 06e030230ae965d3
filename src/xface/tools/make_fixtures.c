/*
 * Writes ../testdata/reference_faces.txt: pictures encoded by the compface
 * reference library and headers decoded by it, as the oracle for our decoder.
 * The file is committed; this program is only needed to regenerate it.
 *
 *   apt-get install libcompfaceg1-dev
 *   cc make_fixtures.c -o make_fixtures -lcompface && ./make_fixtures > ../testdata/reference_faces.txt
 *
 * Each case is two lines: the expected picture as 576 hexadecimal digits
 * (rows from the top, each digit four pixels, the high bit leftmost) or the
 * word "invalid"; then the header value on one line (the encoder's line
 * breaks removed, its leading spaces kept).
 */
#include <compface.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static unsigned long long seed = 20261217;
static unsigned next(void) {
  seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
  return (unsigned)(seed >> 33);
}
static double uniform(void) { return (next() & 0xffffff) / (double)0x1000000; }

static char pic[48][48];
static char buf[1 << 16];

static void print_header(const char *h) {
  for (; *h; h++)
    if (*h != '\n') putchar(*h);
  putchar('\n');
}

/* Parses the reference's hexadecimal picture text into 576 digits. */
static void print_hex_picture(const char *text) {
  int words = 0;
  for (const char *p = text; *p && words < 144; p++) {
    if (p[0] == '0' && p[1] == 'x') {
      printf("%.4s", p + 2);
      words++;
      p += 5;
    }
  }
  putchar('\n');
}

static void encode_case(void) {
  char *p = buf;
  for (int y = 0; y < 48; y++) {
    for (int w = 0; w < 3; w++) {
      unsigned v = 0;
      for (int b = 0; b < 16; b++) v = v << 1 | (pic[y][w * 16 + b] ? 1 : 0);
      p += sprintf(p, "0x%04X,", v);
    }
    *p++ = '\n';
  }
  *p = 0;
  char text[4096];
  strcpy(text, buf);
  if (compface(buf) < 0) {
    fprintf(stderr, "encoder failed\n");
    exit(1);
  }
  char header[4096];
  strcpy(header, buf);
  /* the reference must give the picture back */
  if (uncompface(buf) < 0) exit(1);
  print_hex_picture(text);
  print_header(header);
}

static void decode_case(const char *header) {
  strcpy(buf, header);
  if (uncompface(buf) < 0)
    printf("invalid\n");
  else
    print_hex_picture(buf);
  print_header(header);
}

static void clear(int v) { memset(pic, v, sizeof pic); }

int main(void) {
  printf("# Made by tools/make_fixtures.c with the compface reference library.\n");
  clear(0);
  encode_case();
  clear(1);
  encode_case();

  /* single pixels near every edge and in the middle */
  static const int spots[] = {0, 1, 2, 3, 15, 16, 23, 31, 32, 45, 46, 47};
  for (int i = 0; i < 12; i++)
    for (int j = 0; j < 12; j += 3) {
      clear(0);
      pic[spots[i]][spots[(i + j) % 12]] = 1;
      encode_case();
    }

  /* noise of many densities */
  static const double density[] = {0.01, 0.05, 0.1, 0.3, 0.5, 0.7, 0.9, 0.97};
  for (int d = 0; d < 8; d++)
    for (int n = 0; n < 8; n++) {
      for (int y = 0; y < 48; y++)
        for (int x = 0; x < 48; x++) pic[y][x] = uniform() < density[d];
      encode_case();
    }

  /* whole blocks of 16, 8, 4 and 2 pixels inked, blank or noisy */
  for (int size = 16; size >= 2; size /= 2)
    for (int n = 0; n < 4; n++) {
      for (int by = 0; by < 48; by += size)
        for (int bx = 0; bx < 48; bx += size) {
          unsigned kind = next() % 3;
          for (int y = by; y < by + size; y++)
            for (int x = bx; x < bx + size; x++)
              pic[y][x] = kind == 0 ? 1 : kind == 1 ? 0 : uniform() < 0.5;
        }
      encode_case();
    }

  /* shapes: a ring, stripes, checkerboards */
  clear(0);
  for (int y = 0; y < 48; y++)
    for (int x = 0; x < 48; x++) {
      int d = (x - 24) * (x - 24) + (y - 22) * (y - 22);
      pic[y][x] = d > 300 && d < 420;
    }
  encode_case();
  for (int period = 1; period <= 3; period++) {
    for (int y = 0; y < 48; y++)
      for (int x = 0; x < 48; x++) pic[y][x] = (y / period) % 2;
    encode_case();
    for (int y = 0; y < 48; y++)
      for (int x = 0; x < 48; x++) pic[y][x] = (x / period) % 2;
    encode_case();
    for (int y = 0; y < 48; y++)
      for (int x = 0; x < 48; x++) pic[y][x] = (x / period + y / period) % 2;
    encode_case();
  }

  /* headers the encoder would not make: digits 0 only, short numbers,
     random digits up to and past the size limit */
  static char header[1024];
  for (int len = 1; len <= 700; len *= 3) {
    memset(header, '!', (size_t)len);
    header[len] = 0;
    decode_case(header);
  }
  static const int lengths[] = {1, 2, 3, 5, 8, 20, 60, 150, 300, 500, 650, 690, 700, 702, 704, 706, 710, 720};
  for (int i = 0; i < (int)(sizeof lengths / sizeof *lengths); i++)
    for (int n = 0; n < 3; n++) {
      for (int k = 0; k < lengths[i]; k++) header[k] = (char)('!' + next() % 94);
      header[lengths[i]] = 0;
      decode_case(header);
    }
  memset(header, '~', 800);
  header[800] = 0;
  decode_case(header);
  return 0;
}
