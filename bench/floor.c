/* What this machine can do for one replace run, safely, in plain C: read
 * each file, replace one text, write it with CR LF line ends into an
 * unnamed file of its folder (with -b first its backup copy, with CR LF
 * line ends, into an unnamed file of QK_BACKUP); every group of files is
 * made durable with one syncfs, then the copies are named and their folder
 * flushed, then the files are renamed over the old ones; the folder is
 * flushed once at the end. No line list, no progress, no checks beyond
 * what safety needs.
 *
 *   floor [-b] [-g FILES] SEARCH REPLACE FILE...     (groups of 100 files)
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

static void die(const char* what) {
  perror(what);
  exit(1);
}

static void flush_out(int fd) {
  size_t done = 0;
  while (done < used) {
    ssize_t n = write(fd, out + done, used - done);
    if (n <= 0) die("write");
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

/* Lines end at CR LF, CR or LF; each is written as CR LF. The search text
 * (none when s is NULL) holds no line end, so the next match is looked for
 * once in the whole rest and kept until the copy passes it. */
static void write_lines(int fd, const char* text, size_t size, const char* s, const char* r) {
  size_t sn = s ? strlen(s) : 0, rn = r ? strlen(r) : 0;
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
}

struct pending { int fd, copy; const char* path; };

/* Gives the unnamed file fd the name `name` in folder `dir`, replacing
 * what stands there. */
static void name_file(int fd, int dir, const char* name) {
  char proc[64];
  snprintf(proc, sizeof proc, "/proc/self/fd/%d", fd);
  if (linkat(AT_FDCWD, proc, dir, ".floor.tmp", AT_SYMLINK_FOLLOW) != 0) die("linkat");
  if (renameat(dir, ".floor.tmp", dir, name) != 0) die("renameat");
  close(fd);
}

int main(int argc, char** argv) {
  int backup = 0, group = 100, a = 1;
  for (; a < argc && argv[a][0] == '-'; ++a) {
    if (!strcmp(argv[a], "-b")) backup = 1;
    else if (!strcmp(argv[a], "-g") && a + 1 < argc) group = atoi(argv[++a]);
  }
  if (argc - a < 3 || group < 1) {
    fprintf(stderr, "usage: floor [-b] [-g FILES] SEARCH REPLACE FILE...\n");
    return 2;
  }
  const char* s = argv[a]; const char* r = argv[a + 1];
  char** files = argv + a + 2;
  int count = argc - a - 2;
  /* All files are in one folder: that of the first. */
  char dirname[4096];
  snprintf(dirname, sizeof dirname, "%s", files[0]);
  char* slash = strrchr(dirname, '/');
  if (slash) *slash = 0; else strcpy(dirname, ".");
  int dir = open(dirname, O_RDONLY | O_DIRECTORY);
  if (dir < 0) die(dirname);
  int copies = -1;
  if (backup) {
    mkdirat(dir, "QK_BACKUP", 0755);
    copies = openat(dir, "QK_BACKUP", O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    if (copies < 0) die("QK_BACKUP");
  }
  struct pending* held = calloc((size_t)group, sizeof *held);
  for (int first = 0; first < count; first += group) {
    int n = count - first < group ? count - first : group;
    for (int k = 0; k < n; ++k) {
      const char* path = files[first + k];
      int in = open(path, O_RDONLY);
      struct stat st;
      if (in < 0 || fstat(in, &st) != 0) die(path);
      size_t size = (size_t)st.st_size;
      const char* text = size ? mmap(NULL, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, in, 0) : "";
      if (text == MAP_FAILED) die("mmap");
      held[k].path = path;
      held[k].copy = -1;
      if (backup) {
        held[k].copy = openat(copies, ".", O_WRONLY | O_TMPFILE, 0644);
        if (held[k].copy < 0) die("O_TMPFILE");
        write_lines(held[k].copy, text, size, NULL, NULL);
      }
      held[k].fd = openat(dir, ".", O_WRONLY | O_TMPFILE, 0644);
      if (held[k].fd < 0) die("O_TMPFILE");
      write_lines(held[k].fd, text, size, s, r);
      if (size) munmap((void*)text, size);
      close(in);
    }
    if (syncfs(dir) != 0) die("syncfs");
    if (backup) {
      for (int k = 0; k < n; ++k) {
        const char* base = strrchr(held[k].path, '/');
        name_file(held[k].copy, copies, base ? base + 1 : held[k].path);
      }
      if (fsync(copies) != 0) die("fsync");
    }
    for (int k = 0; k < n; ++k) {
      const char* base = strrchr(held[k].path, '/');
      name_file(held[k].fd, dir, base ? base + 1 : held[k].path);
    }
  }
  if (fsync(dir) != 0) die("fsync");
  return 0;
}
