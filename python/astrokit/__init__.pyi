"""Type stubs of the astrokit module (the functions are in astrokit._core)."""
from typing import Any, Literal, Optional, Sequence, Union, overload
import os
import numpy as np
import numpy.typing as npt

__version__: str

class TruncatedFileError(OSError, ValueError): ...

_Texts = Union[Sequence[Union[str, bytes]], npt.NDArray[Any]]
_Errors = Literal["raise", "coerce"]
_F64 = npt.NDArray[np.float64]

@overload
def parse_equatorial(text: Union[str, bytes], errors: _Errors = ...) -> tuple[float, float]: ...
@overload
def parse_equatorial(text: _Texts, errors: _Errors = ...) -> tuple[_F64, _F64]: ...
@overload
def parse_date(text: Union[str, bytes], errors: _Errors = ...) -> float: ...
@overload
def parse_date(text: _Texts, errors: _Errors = ...) -> _F64: ...
@overload
def sexagesimal(ra: float, dec: float, short: bool = ...) -> str: ...
@overload
def sexagesimal(ra: npt.ArrayLike, dec: npt.ArrayLike, short: bool = ...) -> npt.NDArray[np.str_]: ...

class Ephemeris:
    mjd: _F64
    ra: _F64
    dec: _F64
    err1: _F64
    err2: _F64
    mag: _F64
    flags: npt.NDArray[np.int32]
    start_mjd: float
    step: float
    mag_min: float
    mag_av: float
    mag_max: float
    err_min: float
    err_av: float
    err_max: float
    n_mag: int
    n_err: int
    def __len__(self) -> int: ...
    def summary(self) -> str: ...

def read_ephemeris(path: Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]) -> Ephemeris: ...

_Path = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]

def image_kind(path: _Path) -> Literal["fits", "pnm", "fovb", "other"]: ...
def read_fits(path: _Path) -> npt.NDArray[Any]: ...

class ImageSet:
    intensity: npt.NDArray[Any]
    weight: npt.NDArray[Any]
    coverage: Optional[npt.NDArray[Any]]
    crpix1: float
    crpix2: float
    crval1: float
    crval2: float
    cdelt1: float
    cdelt2: float

def read_image_set(path: _Path) -> ImageSet: ...
def write_fits(path: _Path, array: npt.NDArray[Any]) -> None: ...
def read_pnm(path: _Path) -> npt.NDArray[np.uint16]: ...
def write_pgm(path: _Path, array: npt.NDArray[Union[np.uint8, np.uint16]]) -> None: ...
def write_eps(
    path: _Path,
    array: npt.NDArray[Union[np.uint8, np.uint16]],
    bits: Literal[8, 12] = ...,
    box: Optional[tuple[int, int]] = ...,
) -> None: ...
def read_raw16(path: _Path, width: int, offset: int = ...) -> npt.NDArray[np.uint16]: ...
