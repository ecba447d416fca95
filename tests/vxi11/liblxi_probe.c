/* Asks one VXI-11 device for its identity through liblxi: HOST DEVICE (e.g. gpib0,7). */
#include <lxi.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char* argv[]) {
  if (argc != 3) {
    fprintf(stderr, "usage: liblxi_probe HOST DEVICE\n");
    return 2;
  }
  const int timeout_ms = 3000;
  lxi_init();
  /* Port 0: the core channel is found through the port mapper. */
  const int device = lxi_connect(argv[1], 0, argv[2], timeout_ms, VXI11);
  if (device == LXI_ERROR) {
    fprintf(stderr, "liblxi_probe: cannot connect to %s on %s\n", argv[2], argv[1]);
    return 1;
  }
  const char query[] = "*IDN?\n";
  char reply[256];
  int status = 1;
  if (lxi_send(device, query, (int)strlen(query), timeout_ms) == (int)strlen(query)) {
    const int length = lxi_receive(device, reply, (int)sizeof reply - 1, timeout_ms);
    if (length > 0) {
      reply[length] = '\0';
      fputs(reply, stdout);
      status = 0;
    }
  }
  if (lxi_disconnect(device) != LXI_OK) status = 1;
  return status;
}

#if defined(__SANITIZE_ADDRESS__)
/* liblxi keeps a few bytes per connection for the life of the process. */
const char* __lsan_default_suppressions(void) { return "leak:liblxi.so\n"; }
#endif
