/* What this machine can do for one replace run, safely, in plain C: read
 * each file, replace one text, write it with CR LF line ends into a
 * temporary file, flush it, rename it over the file, flush the folder.
 * No line list, no progress, no checks beyond what safety needs.
 *
 *   floor SEARCH REPLACE FILE...
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

enum { kChunk = 1 << 20 };

static char out[kChunk + 4096];
static size_t used;

static void flush_out(int fd) {
  size_t done = 0;
  while (done < used) {
    ssize_t n = write(fd, out + done, used - done);
    if (n <= 0) { perror("write"); exit(1); }
    done += (size_t)n;
  }
  used = 0;
}

static void put(int fd, const char* p, size_t n) {
  while (n > 0) {
    size_t room = kChunk - used, take = n < room ? n : room;
    memcpy(out + used, p, take);
    used += take; p += take; n -= take;
    if (used == kChunk) flush_out(fd);
  }
}

int main(int argc, char** argv) {
  if (argc < 4) { fprintf(stderr, "usage: floor SEARCH REPLACE FILE...\n"); return 2; }
  const char* s = argv[1]; const char* r = argv[2];
  size_t sn = strlen(s), rn = strlen(r);
  for (int i = 3; i < argc; ++i) {
    int in = open(argv[i], O_RDONLY);
    struct stat st;
    if (in < 0 || fstat(in, &st) != 0) { perror(argv[i]); return 1; }
    size_t size = (size_t)st.st_size;
    const char* text = size ? mmap(NULL, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, in, 0) : "";
    if (text == MAP_FAILED) { perror("mmap"); return 1; }
    char dir[4096], temp[4200];
    snprintf(dir, sizeof dir, "%s", argv[i]);
    char* slash = strrchr(dir, '/');
    if (slash) *slash = 0; else strcpy(dir, ".");
    snprintf(temp, sizeof temp, "%s/.floor.tmp", dir);
    int fd = open(temp, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) { perror(temp); return 1; }
    /* Lines end at CR LF, CR or LF; each is written as CR LF. The search
     * text holds no line end, so the next match is looked for once in the
     * whole rest and kept until the copy passes it. */
    const char* p = text; const char* end = text + size;
    const char* hit = sn ? memmem(p, size, s, sn) : NULL;
    while (p < end) {
      const char* lf = memchr(p, '\n', (size_t)(end - p));
      const char* e = memchr(p, '\r', (size_t)((lf ? lf : end) - p));
      if (!e) e = lf ? lf : end;
      while (hit && hit < e) {
        put(fd, p, (size_t)(hit - p));
        put(fd, r, rn);
        p = hit + sn;
        hit = memmem(p, (size_t)(end - p), s, sn);
      }
      put(fd, p, (size_t)(e - p));
      put(fd, "\r\n", 2);
      if (e < end && *e == '\r' && e + 1 < end && e[1] == '\n') ++e;
      p = e < end ? e + 1 : end;
    }
    flush_out(fd);
    if (fsync(fd) != 0 || close(fd) != 0 || rename(temp, argv[i]) != 0) { perror("write"); return 1; }
    if (size) munmap((void*)text, size);
    close(in);
    int d = open(dir, O_RDONLY | O_DIRECTORY);
    if (d >= 0) { fsync(d); close(d); }
  }
  return 0;
}
