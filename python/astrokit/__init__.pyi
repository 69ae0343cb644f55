from typing import Any, Literal, overload, Sequence, Union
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

def read_ephemeris(path: Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]) -> Ephemeris: ...
