// Shared utilities: allocation that ends the program when memory runs out,
// the console message ring, the string pool, file-name suffix replacement,
// the in-place heap sort, the MT19937 generator, the MMX probe and GrowArray.
// Main thread only; nothing here is locked.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- allocation -------------------------------------------------------------

// A block of `size` bytes from the runtime allocator; never NULL. A request of
// 0 bytes returns a valid one-byte block. When no memory is available the
// out-of-memory exit runs (audio closed, window closed, message box "Error" /
// "Out of virtual memory", exit status 1) and the call does not return.
// Free with free().
void *mem_alloc_or_die(size_t size);

// `count` elements of `size` bytes each, overflow-checked; an overflowing
// product takes the out-of-memory exit. Free with free().
void *mem_alloc_array_or_die(size_t count, size_t size);

// The out-of-memory exit itself, for every place that treats a failed
// allocation as fatal: runs g_mem_exit_hook when set, else writes "Out of
// virtual memory" to the log and standard error; then exit status 1.
[[noreturn]] void mem_out_of_memory_exit();

// Per program: the shutdown steps of the out-of-memory exit (audio closed,
// window closed, message box "Error" / "Out of virtual memory"), registered
// by main at start-up because they belong to modules above this one. NULL
// until then.
extern void (*g_mem_exit_hook)();

// Routes `new` failures into the out-of-memory exit. Called once by main.
void mem_install_new_handler();

// ---- console ring -------------------------------------------------------------

constexpr int CON_LINES = 1000;
constexpr int CON_LINE_BYTES = 128;
constexpr int CON_MAX_VISIBLE = 5;

// Per program: the console ring. Written only by con_print, cleared at
// start-up by con_clear, shown by the HUD overlay and the console page.
extern char g_console_lines[CON_LINES][CON_LINE_BYTES];
extern int g_console_next;     // slot the next message goes to, 0..999
extern int g_console_visible;  // newest messages shown over the game, 0..5
extern double g_console_expiry;  // seconds of g_console_clock
// Per program: the clock the console times are read from, in seconds; main
// points it at the game clock at start-up. NULL reads 0.
extern const double *g_console_clock;

// One console message: one log line (the text logged whole, a line end added
// when missing) and one ring slot holding its first 127 bytes. Shows for 2 s.
void con_print(const char *text);

// printf-style form of con_print. The format must be the program's own text.
void con_printf(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Empties every line of the ring (first byte 0); start-up step.
void con_clear();

// Once per frame: when g_console_clock is past the expiry and lines are visible,
// shows one line fewer and sets the expiry 5 s ahead.
void con_update_visible();

// ---- strings ---------------------------------------------------------------

// The one shared copy of `text`; callers keep the pointer and must neither
// change nor free it. Pooled texts live until the program ends.
const char *str_pool_intern(const char *text);

// NULL when `name` does not end with `suffix`; otherwise a new text = name
// without the suffix + replacement, from mem_alloc_or_die, freed by the caller.
char *str_replace_suffix(const char *name, const char *suffix, const char *replacement);

// ---- sorting -----------------------------------------------------------------

// In-place max-heap sort, ascending by compare (compare(a, b) > 0 means a
// belongs after b). Elements are swapped byte by byte; the order of equal
// elements follows the fixed sift-down sequence, so results are the same on
// every platform. Sorting 0 or 1 elements never calls compare.
void util_heap_sort(void *base, int count, int size, int (*compare)(const void *, const void *));

// ---- random numbers ------------------------------------------------------------

// Reference MT19937 seeding. Before the first seeding every output is 0.
void rng_seed(uint32_t seed);
// Next 32-bit output of the generator.
uint32_t rng_next();

// ---- processor -----------------------------------------------------------------

// Per program: 1 once the probe found MMX; "--nommx" clears it again.
extern int g_cpu_has_mmx;
// Sets g_cpu_has_mmx to 1 when the processor has MMX; never clears it.
void cpu_detect_mmx();

// ---- growable array ------------------------------------------------------------

// {items, capacity, count, element size}; capacity starts at 16 and doubles;
// never shrinks. The array owns its block (free it with array_release); it
// does not own what pointers inside elements point to.
struct GrowArray {
    void *items;
    int32_t capacity;
    int32_t count;
    int32_t element_size;
};

// A new empty array of capacity 16 for elements of `element_size` bytes.
// Returns 0 when the block cannot be allocated (the array is then empty with
// capacity 0 and can still be released).
int array_create(GrowArray *array, int element_size);

// Appends a copy of `element` (zero bytes when NULL); grows the block to
// twice its capacity when full. 1 on success; 0 when it cannot grow, and the
// array is left exactly as it was.
int array_append(GrowArray *array, const void *element);

// Address of element i, or NULL when i is outside 0..count-1.
void *array_get(const GrowArray *array, int i);

// Lowers the count by one (never below 0); the caller frees what it owns first.
void array_remove_last(GrowArray *array);

// Removes element i keeping the order of the rest; out-of-range i does nothing.
void array_remove_at(GrowArray *array, int i);

// Frees the block and clears every field.
void array_release(GrowArray *array);

// ---- numeric helpers of the simulation ------------------------------------------

// Pi, and pi rounded once to float for float arithmetic.
constexpr double kPi = 3.14159265358979323846;
constexpr float kPiF = static_cast<float>(kPi);

// v limited to lo..hi; a NaN v comes back unchanged.
inline float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }
