"""The wheel carries the compiled library, so it is a platform wheel, tagged
py3-none-linux_x86_64: any Python 3 interpreter, one machine architecture."""
from setuptools import Distribution, setup
from wheel.bdist_wheel import bdist_wheel


class WithLibrary(Distribution):
    """Installs into the platform's library folder, as a wheel with a compiled part does."""

    def has_ext_modules(self) -> bool:
        return True


class PlatformWheel(bdist_wheel):
    def get_tag(self) -> tuple[str, str, str]:
        return "py3", "none", super().get_tag()[2]


setup(packages=["tessel_sdk", "velmora_sdk_schema", "velmora_runtime"],
      package_data={"": ["py.typed", "*.so.*"]},
      distclass=WithLibrary,
      cmdclass={"bdist_wheel": PlatformWheel})
