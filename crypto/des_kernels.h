// The bitsliced DES-CBC decryption kernels and the choice among them by CPU features.
#pragma once

#include <cstddef>
#include <cstdint>

enum class DesKernel { Table, Bits64, Sse2, Avx2, Avx512 };

// Blocks one pass of a kernel decrypts (the bits of its word); 1 for the table DES.
std::size_t DesKernelPassBlocks(DesKernel kernel);
const char* DesKernelName(DesKernel kernel);
// Whether this program carries the kernel and this CPU (and the system's saved register state) can
// run it. Bits64 exists on 64-bit builds only.
bool DesKernelRuns(DesKernel kernel);
// Tests and benchmarks: use only this kernel (then the table DES for what is left), or, with
// no argument, go back to the choice by CPU features. False when the kernel cannot run here.
bool ForceDesKernel(DesKernel kernel);
void ClearForcedDesKernel();

// CBC-decrypts as many whole passes of the chosen kernels as `blocks` allows, widest kernel
// first; `vector` is the chaining vector and becomes the last ciphertext block decrypted.
// Returns the number of blocks done (0 when the table DES should do them all).
std::size_t DesCbcDecryptBulk(const std::uint8_t* schedule, std::uint8_t* vector, std::uint8_t* data,
                              std::size_t blocks);

// Key bits of the sixteen rounds in decryption order, each an all-ones or all-zero mask.
using DesRoundKeyMasks = std::uint64_t[16][48];

// The kernels: each decrypts whole passes only and returns the blocks done. The Win32 ABI only
// promises a 4-byte aligned stack, so the vector kernels realign it on entry.
#if defined(__i386__)
#define VN_REALIGN_STACK __attribute__((force_align_arg_pointer))
#else
#define VN_REALIGN_STACK
#endif
std::size_t DesCbcDecryptBits64(const DesRoundKeyMasks& keys, std::uint8_t* data, std::size_t blocks,
                                std::uint8_t* vector);
VN_REALIGN_STACK std::size_t DesCbcDecryptSse2(const DesRoundKeyMasks& keys, std::uint8_t* data,
                                               std::size_t blocks, std::uint8_t* vector);
VN_REALIGN_STACK std::size_t DesCbcDecryptAvx2(const DesRoundKeyMasks& keys, std::uint8_t* data,
                                               std::size_t blocks, std::uint8_t* vector);
VN_REALIGN_STACK std::size_t DesCbcDecryptAvx512(const DesRoundKeyMasks& keys, std::uint8_t* data,
                                                 std::size_t blocks, std::uint8_t* vector);
// The SSE2 kernel in a compact form (S-boxes called per round, transposes as loops): a few KB
// instead of some 30, for the self-extracting stub.
VN_REALIGN_STACK std::size_t DesCbcDecryptSse2Compact(const DesRoundKeyMasks& keys, std::uint8_t* data,
                                                      std::size_t blocks, std::uint8_t* vector);

// The kernel set of a program: the function that runs a kernel, or null where the program
// carries none (always for the table DES). The library's set (des_kernel_set.cpp) has every
// kernel the build can make; the self-extracting stub links its own, smaller set
// (des_kernel_set_compact.cpp) ahead of the library, in its place.
using DesKernelFunction = std::size_t (*)(const DesRoundKeyMasks& keys, std::uint8_t* data,
                                          std::size_t blocks, std::uint8_t* vector);
DesKernelFunction DesKernelFunctionFor(DesKernel kernel);
