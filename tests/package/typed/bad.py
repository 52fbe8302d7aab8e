"""A program that passes a port as text: mypy --strict rejects it."""
import velmora_sdk_schema as schema


def web_service() -> schema.SandboxService:
    return schema.SandboxServiceBuilder().name("web").target_port("8080").build()
