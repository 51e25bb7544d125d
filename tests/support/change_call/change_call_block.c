/* SPDX-License-Identifier: MIT */
/*
 * The change list's call from a prepared argument block, on x86-64 System V.
 *
 * There a variadic call passes its first six integer and pointer arguments
 * in rdi, rsi, rdx, rcx, r8 and r9 and the rest on the stack, one 8-byte
 * slot each, the first at the stack pointer of the call instruction, which
 * is 16-byte aligned; al holds the number of vector registers used (none
 * here). buf, len, width, mark and the first pair fill the six registers,
 * and a struct change_pair (a pointer, an int and 4 bytes of padding) is
 * two slots as the callee reads them (an int's slot is read in its low
 * half). So the stack part of the call is the pairs from the second on,
 * copied as they stand: one memory copy, with no work per argument.
 *
 * A short list is copied onto the caller's own stack. A long one needs
 * more stack than a thread can be sure to have, so the call runs on a
 * stack of its own: a mapping with a guard page below it, kept by the
 * thread for its next calls while it is not too large. Nothing is started
 * or allocated per call once a thread has its stack.
 */
#define _GNU_SOURCE 1

#include "change_call.h"

#if CHANGE_CALL_BLOCK

#include <errno.h>
#include <pthread.h>
#include <stdint.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

_Static_assert(sizeof(struct change_pair) == 16 &&
                   offsetof(struct change_pair, attr) == 0 &&
                   offsetof(struct change_pair, next) == 8,
               "a pair is two 8-byte argument slots");

/* Calls fn with regs[0..5] in the six argument registers and the `bytes`
   bytes at `stack` (a multiple of 8) as its stack arguments, on the
   caller's stack when `top` is null, otherwise on the stack that ends at
   `top`. */
int change_call_enter(change_call_target fn, const uint64_t regs[6],
                      const void *stack, size_t bytes, void *top);
__asm__(
    "	.text\n"
    "	.p2align 4\n"
    "	.globl change_call_enter\n"
    "	.hidden change_call_enter\n"
    "	.type change_call_enter, @function\n"
    "change_call_enter:\n"
    "	.cfi_startproc\n"
    "	push %rbp\n"
    "	.cfi_def_cfa_offset 16\n"
    "	.cfi_offset %rbp, -16\n"
    "	mov %rsp, %rbp\n"
    "	.cfi_def_cfa_register %rbp\n"
    "	test %r8, %r8\n"
    "	jz 1f\n"
    "	mov %r8, %rsp\n"
    "1:\n"
    "	sub %rcx, %rsp\n"
    "	and $-16, %rsp\n"
    "	mov %rdi, %r11\n"
    "	mov %rsi, %r10\n"
    "	mov %rdx, %rsi\n"
    "	mov %rsp, %rdi\n"
    "	shr $3, %rcx\n"
    "	cld\n"
    "	rep movsq\n"
    "	mov 0(%r10), %rdi\n"
    "	mov 8(%r10), %rsi\n"
    "	mov 16(%r10), %rdx\n"
    "	mov 24(%r10), %rcx\n"
    "	mov 32(%r10), %r8\n"
    "	mov 40(%r10), %r9\n"
    "	xor %eax, %eax\n"
    "	call *%r11\n"
    "	leave\n"
    "	.cfi_def_cfa %rsp, 8\n"
    "	ret\n"
    "	.cfi_endproc\n"
    "	.size change_call_enter, .-change_call_enter\n");

/* Stack arguments up to this size go on the caller's stack (1024 pairs). */
#define ON_CALLERS_STACK ((size_t)16 << 10)

/* The stack the called function itself gets below its arguments. */
#define CALLEE_STACK ((size_t)1 << 20)

/* A thread keeps its own stack for the next call up to this size (lists
   of about 900,000 pairs); larger ones are given back after the call. */
#define KEPT_STACK ((size_t)16 << 20)

/* Far more than any address space leaves to one mapping. */
#define MAX_PAIRS (((SIZE_MAX >> 2) - CALLEE_STACK) / sizeof(struct change_pair))

size_t change_call_block_max(void) { return MAX_PAIRS; }

struct stack {
  char *base; /* the mapping, guard page first */
  size_t size;
  int busy; /* a call runs on it */
};

static __thread struct stack kept;
static pthread_key_t kept_key;
static int kept_key_made;
static pthread_once_t kept_once = PTHREAD_ONCE_INIT;

static void give_back(struct stack *s) {
  if (s->base != NULL) munmap(s->base, s->size);
  s->base = NULL;
  s->size = 0;
}

/* At thread exit: the kept stack goes with its thread. */
static void release_kept(void *unused) {
  (void)unused;
  give_back(&kept);
}

static void make_key(void) {
  kept_key_made = pthread_key_create(&kept_key, release_kept) == 0;
}

/* A stack of at least `size` bytes above its guard page, or errno. Its
   pages are all touched at once (the arguments fill most of it), which
   costs far less than a page fault for each. */
static int map_stack(struct stack *s, size_t size) {
  const size_t page = (size_t)sysconf(_SC_PAGESIZE);
  const size_t total = (size + page - 1) / page * page + page;
  void *base = mmap(NULL, total, PROT_READ | PROT_WRITE,
                    MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_POPULATE,
                    -1, 0);
  if (base == MAP_FAILED) return errno;
  if (mprotect(base, page, PROT_NONE) != 0) {
    const int err = errno;
    munmap(base, total);
    return err;
  }
  s->base = base;
  s->size = total;
  s->busy = 0;
  return 0;
}

int change_call_block(change_call_target fn, const void *buf, int len,
                      int width, int mark, const struct change_pair *pairs,
                      size_t count) {
  uint64_t regs[6] = {(uint64_t)(uintptr_t)buf, (uint64_t)(unsigned)len,
                      (uint64_t)(unsigned)width, (uint64_t)(unsigned)mark,
                      0, 0};
  const struct change_pair *stacked = pairs; /* the pairs after the first */
  size_t bytes = 0;
  if (count > MAX_PAIRS) return E2BIG;
  if (count > 0) {
    regs[4] = (uint64_t)(uintptr_t)pairs[0].attr;
    regs[5] = (uint64_t)(unsigned)pairs[0].next;
    stacked = pairs + 1;
    bytes = (count - 1) * sizeof *pairs;
  }
  if (bytes <= ON_CALLERS_STACK) {
    change_call_enter(fn, regs, stacked, bytes, NULL);
    return 0;
  }

  /* The arguments at the top, aligned, the callee's stack below them. */
  const size_t need = bytes + CALLEE_STACK + 64;
  struct stack own = {NULL, 0, 0};
  struct stack *s = &kept;
  int err;
  if (s->busy) s = &own; /* called again from within a call */
  if (s->base != NULL && s->size < need + (size_t)sysconf(_SC_PAGESIZE))
    give_back(s);
  if (s->base == NULL) {
    err = map_stack(s, need);
    if (err != 0) return err;
    if (s == &kept) {
      pthread_once(&kept_once, make_key);
      if (kept_key_made) pthread_setspecific(kept_key, s);
    }
  }
  s->busy = 1;
  change_call_enter(fn, regs, stacked, bytes, s->base + s->size);
  s->busy = 0;
  if (s != &kept || s->size > KEPT_STACK) give_back(s);
  return 0;
}

#endif
