"""The engine's native spin generator against random.randint(0, 36)."""

import array
import random

import pytest

from probes import import_probe

engine_probe = import_probe("engine_probe")


def draw(state, count, kernel="default"):
    try:
        return engine_probe.spins(state, count, kernel)
    except ValueError as unavailable:  # sse2, avx2 and avx512 exist on x86-64 only
        pytest.skip(str(unavailable))


# The engine's own choice, and each kernel it can choose from: all must give
# the same draws.
@pytest.mark.parametrize("kernel", ["default", "scalar", "sse2", "avx2", "avx512"])
@pytest.mark.parametrize("seed, warm_up, count", [
    pytest.param(0, 0, 100_000, id="from-seed"),
    pytest.param(12345, 1, 5, id="few-after-one-output"),
    pytest.param(7, 63, 40, id="from-the-last-output-of-a-chunk"),
    pytest.param(7, 64, 40, id="from-a-chunk-start"),
    pytest.param(2**64 + 7, 623, 2000, id="from-the-last-word-of-a-block"),
    pytest.param("text seed", 624, 1, id="at-a-block-end"),
    pytest.param(99, 311, 300_000, id="mid-block-many"),
])
def test_native_spins_are_randints_and_leave_the_same_state(kernel, seed, warm_up, count):
    random.seed(seed)
    for _ in range(warm_up):
        random.getrandbits(32)
    wins, state_after = draw(random.getstate()[1], count, kernel)
    assert list(wins) == [int(1 <= random.randint(0, 36) <= 26) for _ in range(count)]
    assert state_after == random.getstate()[1]


@pytest.mark.parametrize("kernel", ["default", "scalar"])
def test_state_after_every_count_of_spins_over_two_blocks(kernel):
    # Every position a hand-back can fall on: after the last spin of a chunk
    # of outputs, of a block, or anywhere between.
    random.seed(2718)
    start = random.getstate()[1]
    for count in range(800):
        assert draw(start, count, kernel)[1] == random.getstate()[1], count
        random.randint(0, 36)


def block_work(words, kernel):
    try:
        return engine_probe.block(array.array("I", words).tobytes(), kernel)
    except ValueError as unavailable:
        pytest.skip(str(unavailable))


def six_high_bits(word):
    """What getrandbits(6) makes of a state word: MT19937's tempering, then the
    six high bits."""
    word ^= word >> 11
    word ^= (word << 7) & 0x9D2C5680
    word ^= (word << 15) & 0xEFC60000
    return word >> 26


def words_with_high_bits(rng, values):
    """624 words whose outputs, once tempered, show the given six high bits in
    turn (words found by trying random ones)."""
    wanted, words = list(values), []
    while len(words) < 624:
        word = rng.getrandbits(32)
        if six_high_bits(word) == wanted[len(words) % len(wanted)]:
            words.append(word)
    return words


BLOCKS = [
    pytest.param(lambda rng: [rng.getrandbits(32) for _ in range(624)], id="random-words"),
    # The limits of a spin (36 | 37) and of a win (0 | 1, 26 | 27) at every
    # position, the last 16 words of the block included.
    pytest.param(lambda rng: words_with_high_bits(rng, [36, 37, 0, 1, 26, 27, 63]),
                 id="spin-and-win-limits"),
    pytest.param(lambda rng: [0] * 624, id="zeros"),
    pytest.param(lambda rng: [2**32 - 1] * 624, id="ones"),
]


@pytest.mark.parametrize("kernel", ["sse2", "avx2", "avx512"])
@pytest.mark.parametrize("make", BLOCKS)
def test_kernels_do_the_block_work_of_the_portable_one(kernel, make):
    rng = random.Random(616)
    for _ in range(3):
        words = make(rng)
        assert block_work(words, kernel) == block_work(words, "scalar")
